// Screenshots of the states a new user meets first that no suite photographs at both sizes: a
// batch's end status with its Log button, About, and the update window without a key, each at
// the default size and at the largest preset (720 × 720). Not part of make test: run it with
//   VXL_PROGRAM=build/vextrel node tests/e2e/first-hour-shots.mjs
// and look at <build>/screenshots/hour-*.png. The progress bar, the preview failure, tool setup
// and the right-click setup screen are photographed by their own suites.
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { generateMedia, Session, sleep, waitFor } from "./harness.mjs";

const scratch = mkdtempSync(join(tmpdir(), "vxl-hour-"));
const shots = join(process.env.VXL_BUILD_DIR ?? "build", "screenshots");
mkdirSync(shots, { recursive: true });
const sizes = [
  [500, 500],
  [720, 720],
];

async function shootSizes(session, name, { restore = [500, 500] } = {}) {
  for (const [width, height] of sizes) {
    await session.request("POST", `/session/${session.id}/window/rect`, {
      width,
      height,
    });
    await sleep(1500);
    writeFileSync(
      join(shots, `hour-${name}-${width}.png`),
      await session.screenshot(),
    );
  }
  await session.request("POST", `/session/${session.id}/window/rect`, {
    width: restore[0],
    height: restore[1],
  });
}

const out = join(scratch, "out");
mkdirSync(out);
const answers = join(scratch, "answers.jsonl");
// The output folder, then the button of the failure's alert.
writeFileSync(answers, `${JSON.stringify(out)}\n0\n`);
const good = generateMedia(
  scratch,
  "good.wav",
  "-f",
  "lavfi",
  "-i",
  "sine=frequency=440",
  "-t",
  "2",
);
const bad = join(scratch, "bad.wav");
writeFileSync(bad, readFileSync(good).subarray(0, 20));
const session = await Session.start({
  env: { VXL_TEST_DIALOG_ANSWERS: answers },
});
try {
  // A batch of two, one of which fails.
  await session.dropFiles([good, bad]);
  await session.chooseFormat("mp3");
  await session.value(
    `[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`,
  );
  await waitFor(
    "the end status",
    async () =>
      /of 2/.test(
        (await session
          .value(
            'return document.querySelector("[data-testid=run-status]")?.textContent ?? "";',
          )
          .catch(() => "")) ?? "",
      ),
    1200,
  );
  await shootSizes(session, "batch-end");

  // The update window of a copy without an update key.
  const main = await session.request("GET", `/session/${session.id}/window`);
  await session.invoke("test_open_window", { label: "update" });
  await session.switchTo(await session.windowHandle("update"));
  await sleep(3000);
  await shootSizes(session, "update-no-key", { restore: [420, 460] });
  await session.switchTo(main);

  // About, from the settings window.
  await session.invoke("open_settings_window");
  await session.switchTo(await session.windowHandle("settings"));
  await waitFor("the About button", () =>
    session.value(
      `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'About'); b?.click(); return !!b;`,
    ),
  );
  await sleep(1000);
  await shootSizes(session, "about", { restore: [720, 720] });
} finally {
  await session.close();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`screenshots in ${shots}`);
