// A window whose page ends comes back by itself: its web process killed, the main window loads
// its page again, says so on its status line and lists the files and the target it had. The
// program runs without the suites' CPU painting variable, so that its own choice shows: Xvfb
// has no GPU, and the web processes it starts must paint on the CPU and composite nothing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { after, before, test } from 'node:test';
import { Session, generateMedia, sleep, waitFor } from './harness.mjs';

const RETURNED = 'This window stopped working and was loaded again.';

let session;
let picture;

before(async () => {
  session = await Session.start({ env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: null } });
  picture = generateMedia(session.dirs.home, 'picture.png', '-f', 'lavfi', '-i', 'testsrc2=size=320x240', '-frames:v', '1');
});

let attached = null;

after(async () => {
  await session?.close();
  attached?.kill('SIGTERM');
});

function readProc(pid, file) {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return null; // gone meanwhile
  }
}

const parentOf = (pid) => Number(/\) \S (\d+)/.exec(readProc(pid, 'stat') ?? '')?.[1]);
const pids = () => readdirSync('/proc').filter((p) => /^\d+$/.test(p)).map(Number);

// The program of this session: the child of the session's exit watch (the program starts
// children of its own name too).
function programPid() {
  return pids().find(
    (pid) =>
      readProc(pid, 'cmdline')?.split('\0')[0] === process.env.VXL_PROGRAM &&
      readProc(parentOf(pid), 'cmdline')?.split('\0').includes(session.exitFile),
  );
}

// The web processes the program started; only the main window is open.
function webProcesses() {
  const program = programPid();
  return pids().filter((pid) => parentOf(pid) === program && readProc(pid, 'cmdline')?.split('\0')[0].endsWith('WebKitWebProcess'));
}

const cpuPainting = (pid) => readProc(pid, 'environ')?.split('\0').includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1');
// Mesa's software rasteriser starts its threads in a web process once that process renders with
// GL: its compositor does, pages painted on the CPU alone do not.
const rasteriserThreads = (pid) => {
  try {
    return readdirSync(`/proc/${pid}/task`).filter((tid) => readProc(`${pid}/task/${tid}`, 'comm')?.startsWith('llvmpipe'));
  } catch {
    return []; // gone meanwhile
  }
};
const programLog = () => readFileSync(/^[a-z]+:(.+)$/.exec(session.env.VXL_LOG)[1], 'utf8');

const freePort = () =>
  new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// The web engine ends the automation session of a page whose web process ended: a driver of its
// own attaches to the program's inspector server (the one the first driver gave it) and opens a
// new session, whose browsing context is the main window again.
async function attachAgain() {
  const server = readProc(programPid(), 'environ')
    ?.split('\0')
    .find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))
    ?.slice('WEBKIT_INSPECTOR_SERVER='.length);
  assert.ok(server, 'the program has an inspector server');
  const port = await freePort();
  attached = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${server}`], { env: session.env, stdio: 'ignore' });
  session.base = `http://127.0.0.1:${port}`;
  await waitFor('the second driver', () => fetch(`${session.base}/status`).then((r) => r.ok, () => false));
  const created = await session.request('POST', '/session', { capabilities: {} });
  session.id = created.sessionId;
}

const shown = () =>
  session.value(`return {
    files: [...document.querySelectorAll("[data-testid=drop-zone] [aria-label^='Remove ']")].map((b) => b.getAttribute('aria-label').slice(7)),
    target: document.querySelector('[data-testid=format-picker]')?.value ?? null,
    status: document.querySelector('[data-testid=run-status]')?.textContent ?? null,
  };`);

test('under Xvfb the program chooses CPU painting for its web processes by itself', async () => {
  assert.equal(session.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING, undefined, 'the suite does not ask for it');
  const web = await waitFor('a web process', () => webProcesses().length > 0 && webProcesses());
  for (const pid of web) assert.ok(cpuPainting(pid), `web process ${pid} paints on the CPU`);
  assert.match(programLog(), /The web engine paints on the CPU: no GPU render node \(chosen in [\d.]+ ms\)/);
  assert.match(programLog(), /The web engine draws its pages without compositing them: no GPU render node/);
});

test('a killed web process comes back with its status sentence, its files and its target', async () => {
  await session.dropFiles([picture]);
  assert.equal(await session.chooseFormat('gif'), 'GIF');
  // The selection reaches the shell before the page goes.
  await sleep(500);
  const before = await shown();
  assert.deepEqual(before, { files: ['picture.png'], target: 'GIF', status: null });

  const killed = webProcesses();
  assert.ok(killed.length > 0);
  // The page has drawn its file and target by now: a compositor would have rendered with GL.
  for (const pid of killed) assert.deepEqual(rasteriserThreads(pid), [], `web process ${pid} renders nothing with GL`);
  for (const pid of killed) process.kill(pid, 'SIGKILL');

  await waitFor('the program to notice', () => /Loading the page of window main again/.test(programLog()));
  await attachAgain();
  let last = null;
  const back = await waitFor('the page to come back', async () => {
    try {
      last = await shown();
      return last.status === RETURNED && last.files.length === 1 && last;
    } catch (error) {
      last = String(error.message).split('\n')[0];
      return false; // the page is not there yet
    }
  }).catch((error) => {
    throw new Error(`${error.message}\nlast seen: ${JSON.stringify(last)}`);
  });
  assert.deepEqual(back, { files: ['picture.png'], target: 'GIF', status: RETURNED });
  assert.match(programLog(), /The page of window main crashed/);
  assert.match(programLog(), /Loading the page of window main again/);
  const fresh = webProcesses().filter((pid) => !killed.includes(pid));
  assert.ok(fresh.length > 0 && fresh.every(cpuPainting), 'the new web process paints on the CPU too');
  for (const pid of fresh) assert.deepEqual(rasteriserThreads(pid), [], `the new web process ${pid} renders nothing with GL`);
});

test('a page that ends at every load is given up on after three reloads in a row, and the program lives on', async () => {
  const reloads = () => programLog().match(/Loading the page of window main again/g)?.length ?? 0;
  const givenUp = () => /The page of window main ended again right after each reload; it is not loaded again/.test(programLog());
  const loads = () => programLog().match(/Window main finished loading/g)?.length ?? 0;
  for (let kill = 0; kill < 5 && !givenUp(); kill += 1) {
    const before = reloads();
    // Each page is killed once it has loaded, as a page that fails at every load ends: the web
    // engine ends the program itself when a web process dies before it has even said who it is.
    await waitFor('the page loaded again', () => loads() > before);
    for (const pid of webProcesses()) process.kill(pid, 'SIGKILL');
    await waitFor('the program to reload or give up', () => reloads() > before || givenUp());
  }
  assert.ok(givenUp(), 'given up');
  assert.equal(reloads(), 3, 'three reloads in a row, the one of the case before included');
  // No page is loaded after that: no web process comes, and the program still runs.
  await sleep(2000);
  assert.deepEqual(webProcesses(), []);
  assert.ok(programPid(), 'the program runs');
  session.checkCrash();
});
