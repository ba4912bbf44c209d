// The memory of a long list in the main window: photos of 3 MP (2048 × 1536 JPEGs) dropped and
// listed, not converted, then removed one by one with their Remove buttons, as a user does.
// Beside each figure its baseline from the same session: the summed resident memory of the
// program's processes (the program, its web and network processes) idle 10 s after the first
// paint, before the drop. Each state is read once the list has settled (its small pictures made)
// and 10 s have passed; the 200-photo drop runs twice (two sessions) and the figures are medians
// together with the 1,000-photo drop's.
//
// Environment: VXL_PROGRAM (the program); VXL_BENCH_LIST_SIZES (comma-separated drop sizes,
// "200,1000"); VXL_BENCH_RUNS (sessions per size, 2).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, sleep, waitFor } from '../tests/e2e/harness.mjs';

const SIZES = (process.env.VXL_BENCH_LIST_SIZES ?? '200,1000').split(',').map(Number);
const RUNS = Number(process.env.VXL_BENCH_RUNS ?? 2);
const SETTLE_MS = 10_000;

if (spawnSync('ffmpeg', ['-version']).status !== 0) {
  console.log('list: skipped, no ffmpeg on this machine');
  process.exit(0);
}

const scratch = mkdtempSync(join(tmpdir(), 'vxl-bench-list-'));
const most = Math.max(...SIZES);
// Photo-like frames: moving test pictures under light noise, each a different JPEG.
const made = spawnSync(
  'ffmpeg',
  [
    '-hide_banner',
    '-loglevel',
    'error',
    '-f',
    'lavfi',
    '-i',
    'testsrc2=size=2048x1536:rate=25,noise=alls=6:allf=t',
    '-frames:v',
    String(most),
    '-q:v',
    '4',
    join(scratch, 'photo-%04d.jpg'),
  ],
  { encoding: 'utf8' },
);
if (made.status !== 0) throw new Error(`ffmpeg: ${made.stderr}`);
const photos = readdirSync(scratch)
  .filter((name) => name.endsWith('.jpg'))
  .sort()
  .map((name) => join(scratch, name));
const averageBytes = photos.reduce((sum, path) => sum + readFileSync(path).length, 0) / photos.length;

const MIB = 1024 * 1024;
const mib = (bytes) => `${(bytes / MIB).toFixed(0)} MiB`;

// Resident memory of the program's processes (found by the world's HOME), by kind.
function resident(session) {
  const kinds = { program: 0, web: 0, network: 0 };
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`HOME=${session.dirs.home}\0`)) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const name = /^Name:\s+(.*)$/m.exec(status)?.[1] ?? '';
      const rss = Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)?.[1] ?? 0) * 1024;
      if (name === 'vextrel') kinds.program += rss;
      else if (name.startsWith('WebKitWebProces')) kinds.web += rss;
      else if (name.startsWith('WebKitNetworkPr')) kinds.network += rss;
    } catch {
      /* gone meanwhile */
    }
  }
  return { ...kinds, tree: kinds.program + kinds.web + kinds.network };
}

const listed = `return document.querySelectorAll("[data-testid=drop-zone] [aria-label^='Remove ']").length;`;

async function oneDrop(count) {
  const session = await Session.start({ seedSettings: { tool_setup_seen: { value: true } } });
  try {
    await waitFor('the first frame', () => session.value('return window.__VXL_TEST__?.firstFrameAt ?? null;'));
    await sleep(SETTLE_MS);
    const idle = resident(session);
    const dropped = await session.invoke('test_drop_paths', { label: 'main', paths: photos.slice(0, count) });
    if (dropped.err !== undefined) throw new Error(dropped.err);
    const start = performance.now();
    await waitFor(`${count} listed files`, async () => (await session.value(listed)) === count, 1200);
    const listedMs = performance.now() - start;
    // The small pictures settle: their count stops changing.
    let pictures = -1;
    await waitFor(
      'the small pictures',
      async () => {
        const now = await session.value('return document.querySelectorAll("[data-testid=drop-zone] img").length;');
        const still = now === pictures;
        pictures = now;
        await sleep(1000);
        return still;
      },
      600,
    );
    await sleep(SETTLE_MS);
    const full = resident(session);
    // Removed one by one with their buttons, a frame after each (25 to a script call, so that
    // no one call outlasts the driver's patience).
    const removing = performance.now();
    for (let left = count; left > 0; ) {
      left = await session.value(
        `for (let i = 0; i < 25; i += 1) {
           const button = document.querySelector("[data-testid=drop-zone] [aria-label^='Remove ']");
           if (!button) break;
           button.click();
           await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
         }
         ${listed}`,
      );
    }
    const removedMs = performance.now() - removing;
    await sleep(SETTLE_MS);
    const emptied = resident(session);
    return { idle, full, emptied, listedMs, removedMs, pictures };
  } finally {
    await session.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

try {
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`photos of 2048 × 1536, ${(averageBytes / 1024).toFixed(0)} KiB on average; load average ${load}`);
  for (const count of SIZES) {
    const runs = [];
    for (let i = 0; i < RUNS; i += 1) runs.push(await oneDrop(count));
    const m = (pick) => median(runs.map(pick));
    const idle = m((r) => r.idle.tree);
    const full = m((r) => r.full.tree);
    const emptied = m((r) => r.emptied.tree);
    const target = count <= 200 ? 150 : 500;
    console.log(`${count} photos listed, median of ${RUNS} sessions:`);
    console.log(`  idle before the drop (the baseline):   ${mib(idle)}   (web ${mib(m((r) => r.idle.web))}, network ${mib(m((r) => r.idle.network))}, program ${mib(m((r) => r.idle.program))})`);
    console.log(
      `  listed, small pictures settled:       ${mib(full)}   ${mib(full - idle)} above idle (target ${target} MiB); web ${mib(m((r) => r.full.web))}, network ${mib(m((r) => r.full.network))}, program ${mib(m((r) => r.full.program))}`,
    );
    console.log(
      `  all removed:                          ${mib(emptied)}   ${mib(emptied - idle)} above idle (target 50 MiB); web ${mib(m((r) => r.emptied.web))}, network ${mib(m((r) => r.emptied.network))}, program ${mib(m((r) => r.emptied.program))}`,
    );
    console.log(`  listed in ${(m((r) => r.listedMs) / 1000).toFixed(1)} s after the drop; ${m((r) => r.pictures)} small pictures shown; removed one by one in ${(m((r) => r.removedMs) / 1000).toFixed(1)} s`);
    console.log(`  runs (MiB, idle/listed/removed): ${runs.map((r) => [r.idle, r.full, r.emptied].map((x) => (x.tree / MIB).toFixed(0)).join('/')).join('  ')}`);
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
