// Start-up side by side with a bare WebKitGTK window, each in the end-to-end harness's world
// (its own Xvfb, private D-Bus session, HOME and XDG folders): from process start to the main
// page's first animation frame after the React root mounted, and to the main window's
// load-finished, against the bare window's load-finished of the same built page. Runs
// alternate between the two programs; each figure is the median of its runs.
//
// Process start is noted by bench/stamp-start, which both programs are started through. The
// program's first frame comes from its page (`window.__VXL_TEST__.firstFrameAt`, under
// --automation), its load-finished from its own log (VXL_LOG); the bare window prints its own.
// The program's figure is broken down by the page's own time stamps: the navigation's start and
// load event, and the marks main.tsx and shell/firstFrame.ts set under automation (entry module
// run, screen and translation table loaded, root mounted, first frame).
//
// Environment: VXL_PROGRAM (the program), VXL_BARE_WINDOW (bench/bare_window), VXL_FRONTEND_DIST
// (the built front end the program embeds).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { prepareEnvironment, Session, sleep, waitFor } from '../tests/e2e/harness.mjs';

const RUNS = Number(process.env.VXL_BENCH_RUNS ?? 7);
const here = dirname(fileURLToPath(import.meta.url));
const stampStart = join(here, 'stamp-start');
const program = process.env.VXL_PROGRAM;
const bare = process.env.VXL_BARE_WINDOW;
const dist = process.env.VXL_FRONTEND_DIST;
for (const [name, value] of Object.entries({ VXL_BARE_WINDOW: bare, VXL_FRONTEND_DIST: dist })) {
  if (!value) throw new Error(`${name} must be set`);
}

// `date +%s%N` as milliseconds since the epoch, without losing the microseconds.
const stampMs = (path) => Number(BigInt(readFileSync(path, 'utf8').trim()) / 1000n) / 1000;

// The time of the log line that says the main window finished loading (spdlog's local time).
function loadFinishedFromLog(path) {
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    const m = /^\[(\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+)\.(\d+)\] \[shell::gtk\] \[debug\] Window main finished loading /.exec(line);
    if (m) {
      const [y, mo, d, h, mi, s, ms] = m.slice(1).map(Number);
      return new Date(y, mo - 1, d, h, mi, s, ms).getTime();
    }
  }
  throw new Error(`no load-finished line in ${path}`);
}

// The page's start-up points, in ms since the page's time origin (printed in this order).
const POINTS = ['page requested', 'entry run', 'load event', 'screen loaded', 'root mounted', 'first frame'];
const PAGE_POINTS = `const nav = performance.getEntriesByType('navigation')[0];
  const marks = Object.fromEntries(performance.getEntriesByType('mark').filter((m) => m.name.startsWith('vxl:')).map((m) => [m.name.slice(4), m.startTime]));
  return { origin: performance.timeOrigin, points: { 'page requested': 0, 'entry run': marks.entry, 'load event': nav?.loadEventStart,
    'screen loaded': marks['screen-loaded'], 'root mounted': marks.mounted, 'first frame': marks['first-frame'] } };`;

async function runProgram() {
  const scratch = mkdtempSync(join(tmpdir(), 'vxl-bench-start-'));
  const stamp = join(scratch, 'stamp');
  const log = join(scratch, 'vextrel.log');
  const session = await Session.start({
    binary: stampStart,
    env: { VXL_BENCH_STAMP: stamp, VXL_BENCH_TARGET: program, VXL_LOG: `debug:${log}` },
  });
  try {
    const frame = await waitFor('the first frame after mount', () => session.value('return window.__VXL_TEST__?.firstFrameAt ?? null;'));
    const start = stampMs(stamp);
    const page = await session.value(PAGE_POINTS);
    const points = Object.fromEntries(Object.entries(page.points).map(([name, at]) => [name, page.origin + at - start]));
    const loaded = await waitFor('the load-finished log line', () => {
      try {
        return loadFinishedFromLog(log);
      } catch {
        return null;
      }
    });
    return { firstFrame: frame - start, loadFinished: loaded - start, points };
  } finally {
    await session.close();
    rmSync(scratch, { recursive: true, force: true });
  }
}

async function runBare() {
  const world = await prepareEnvironment({ seedSettings: null });
  const stamp = join(world.dirs.root, 'stamp');
  try {
    const env = { ...world.env, VXL_BENCH_STAMP: stamp, VXL_BENCH_TARGET: bare };
    // A session of its own, as the program gets under WebKitWebDriver: with the scheduler's
    // autogroups, processes share the CPU by session, so both must have one to compare fairly.
    const child = spawn('dbus-run-session', ['--', stampStart, dist], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    let out = '';
    let err = '';
    child.stdout.on('data', (c) => (out += c));
    child.stderr.on('data', (c) => (err += c));
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    const code = await new Promise((resolve) => child.on('exit', resolve));
    clearTimeout(timer);
    const m = /load-finished (\d+)/.exec(out);
    if (code !== 0 || !m) throw new Error(`the bare window failed (${code}): ${out}${err}`);
    return { loadFinished: Number(m[1]) / 1000 - stampMs(stamp) };
  } finally {
    world.xvfb.process.kill('SIGTERM');
    rmSync(world.dirs.root, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => `${value.toFixed(0)} ms`;

// One unrecorded run of each first, so that neither pays alone for cold caches.
await runBare();
await runProgram();
const ours = [];
const bareRuns = [];
for (let i = 0; i < RUNS; i += 1) {
  // Alternating which goes first, so that neither always follows the other.
  const order = i % 2 === 0 ? [runBare, runProgram] : [runProgram, runBare];
  for (const run of order) {
    const result = await run();
    (run === runBare ? bareRuns : ours).push(result);
    await sleep(300);
  }
}

const baseline = median(bareRuns.map((r) => r.loadFinished));
const firstFrame = median(ours.map((r) => r.firstFrame));
const loadFinished = median(ours.map((r) => r.loadFinished));
console.log(`start-up, median of ${RUNS} runs each, alternating:`);
console.log(`  bare WebKitGTK window, process start to load-finished:        ${ms(baseline)}`);
console.log(`  Vextrel, process start to the first frame after mount:        ${ms(firstFrame)}   ratio ${(firstFrame / baseline).toFixed(2)} (target 1.3)`);
console.log(`  Vextrel, process start to the main window's load-finished:    ${ms(loadFinished)}   ratio ${(loadFinished / baseline).toFixed(2)}`);
const points = POINTS.map((name) => `${name} ${median(ours.map((r) => r.points[name])).toFixed(0)}`);
console.log(`  Vextrel's page, median ms from process start: ${points.join(', ')}`);
console.log(`  runs (ms): bare ${bareRuns.map((r) => r.loadFinished.toFixed(0)).join(' ')}; first frame ${ours.map((r) => r.firstFrame.toFixed(0)).join(' ')}; load-finished ${ours.map((r) => r.loadFinished.toFixed(0)).join(' ')}`);
