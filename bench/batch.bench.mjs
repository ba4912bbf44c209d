// A batch through the engine in the real program against the same FFmpeg runs made by a shell:
// nine generated 20 s WAVs converted to MP3 three at a time (`max_concurrent_tasks` 3) through
// `window.__VXL_TEST__.convert` under --automation, against (a) a shell loop that runs the
// same commands in chunks of three with a 100 ms pause after every chunk, the last included,
// as the batch runner does, and (b) `xargs -P3`. The baselines run the exact argument lists the
// program ran, read from its log (VXL_LOG). Runs are interleaved; each figure is a median.
// Then short files through the main window as a user converts them: twenty 2-9 s sounds dropped
// together, MP3 picked, Convert clicked and timed to "Saved" (the folder dialog answers at once,
// from a file), against the same commands through `xargs -P3` and the chunk loop; beside it the
// bridge calls the program traced per file (their count and the time their bodies took).
//
// Environment: VXL_PROGRAM (the program); VXL_BENCH_RUNS (rounds, 5).
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { generateMedia, Session, sleep } from '../tests/e2e/harness.mjs';

const ROUNDS = Number(process.env.VXL_BENCH_RUNS ?? 5);
const FILES = 9;
const CONCURRENCY = 3;

if (spawnSync('ffmpeg', ['-version']).status !== 0) {
  console.log('batch: skipped, no ffmpeg on this machine');
  process.exit(0);
}

const scratch = mkdtempSync(join(tmpdir(), 'vxl-bench-batch-'));
const log = join(scratch, 'vextrel.log');
const paths = Array.from({ length: FILES }, (_, i) =>
  generateMedia(scratch, `tone-${i + 1}.wav`, '-f', 'lavfi', '-i', `sine=frequency=${220 + 55 * i}:sample_rate=44100:duration=20`),
);
const request = { paths, target: 'mp3', concurrency: CONCURRENCY };

// The tool runs the program logged so far (from a line count on), in order: {program, args}.
function loggedRuns(from = 0, file = log) {
  const runs = [];
  for (const line of readFileSync(file, 'utf8').split('\n').slice(from)) {
    const at = line.indexOf('[app_lib::conversion_jobs] [debug] Running ');
    if (at >= 0) runs.push(JSON.parse(line.slice(line.indexOf('Running ', at) + 'Running '.length)));
  }
  return runs;
}

const quote = (word) => `'${word.replaceAll("'", `'\\''`)}'`;
const commandLine = (run) => [run.program, ...run.args].map(quote).join(' ') + ' </dev/null >/dev/null 2>&1';

function timed(program, args, input) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    // A session of its own, as the program's tools have under WebKitWebDriver: with the
    // scheduler's autogroups, processes share the CPU by session, so both must have one.
    const child = spawn(program, args, { stdio: [input === undefined ? 'ignore' : 'pipe', 'ignore', 'pipe'], detached: true });
    let err = '';
    child.stderr.on('data', (c) => (err += c));
    if (input !== undefined) child.stdin.end(input);
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(performance.now() - start) : reject(new Error(`${program} failed (${code}): ${err}`))));
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

const session = await Session.start({
  seedSettings: { tool_setup_seen: { value: true }, max_concurrent_tasks: { value: CONCURRENCY } },
  env: { VXL_LOG: `debug:${log}` },
});
try {
  const engine = async () => {
    const answer = await session.value(
      `const start = performance.now();
       const answer = await window.__VXL_TEST__.convert(args[0]);
       return { ms: performance.now() - start, outcomes: answer.outcomes.length };`,
      request,
    );
    if (answer.outcomes !== FILES) throw new Error(`the engine answered ${answer.outcomes} outcomes`);
    return answer.ms;
  };

  // The first batch loads the engine and tells which commands it runs.
  await engine();
  const runs = loggedRuns();
  if (runs.length !== FILES) throw new Error(`the engine ran ${runs.length} tools for ${FILES} files: ${JSON.stringify(runs)}`);
  const lines = runs.map(commandLine);
  const chunks = [];
  for (let i = 0; i < lines.length; i += CONCURRENCY) chunks.push(lines.slice(i, i + CONCURRENCY));
  const loopScript = join(scratch, 'chunks.sh');
  writeFileSync(loopScript, chunks.map((chunk) => `${chunk.map((l) => `${l} &`).join('\n')}\nwait\nsleep 0.1\n`).join(''));
  const shellLoop = () => timed('bash', [loopScript]);
  const xargs = () => timed('xargs', ['-0', '-n1', `-P${CONCURRENCY}`, 'sh', '-c'], lines.map((l) => `${l}\0`).join(''));
  await shellLoop();

  const kinds = [engine, shellLoop, xargs];
  const times = new Map(kinds.map((k) => [k, []]));
  for (let round = 0; round < ROUNDS; round += 1) {
    // Each round starts with another of the three, so that none always follows the same one.
    for (let k = 0; k < kinds.length; k += 1) {
      const kind = kinds[(round + k) % kinds.length];
      times.get(kind).push(await kind());
    }
  }

  // Every batch ran every file: no answer came from anywhere but a tool run.
  const ran = loggedRuns().length;
  if (ran !== FILES * (ROUNDS + 1)) throw new Error(`the engine ran ${ran} tools in ${ROUNDS + 1} batches of ${FILES}`);

  const ours = median(times.get(engine));
  const loop = median(times.get(shellLoop));
  const parallel = median(times.get(xargs));
  console.log(`batch of ${FILES} WAVs (20 s) to MP3, ${CONCURRENCY} at a time, median of ${ROUNDS} runs each, interleaved:`);
  console.log(`  shell loop in chunks of ${CONCURRENCY}, 100 ms pause after each: ${seconds(loop)}`);
  console.log(`  xargs -P${CONCURRENCY}:                                      ${seconds(parallel)}`);
  console.log(`  engine batch in the program:                          ${seconds(ours)}   ratio ${(ours / loop).toFixed(3)} to the shell loop (target 1.05), ${(ours / parallel).toFixed(3)} to xargs`);
  console.log(`  runs (s): engine ${times.get(engine).map((t) => (t / 1000).toFixed(2)).join(' ')}; loop ${times.get(shellLoop).map((t) => (t / 1000).toFixed(2)).join(' ')}; xargs ${times.get(xargs).map((t) => (t / 1000).toFixed(2)).join(' ')}`);
  console.log(`  one of the commands: ${lines[0].replace(' </dev/null >/dev/null 2>&1', '')}`);
} finally {
  await session.close();
}

// Short files through the main window: twenty sounds of 2-9 s into MP3.
const SHORT = 20;
const shortDir = join(scratch, 'short');
mkdirSync(shortDir);
const shortPaths = Array.from({ length: SHORT }, (_, i) =>
  generateMedia(shortDir, `short-${String(i + 1).padStart(2, '0')}.wav`, '-f', 'lavfi', '-i', `sine=frequency=${200 + 20 * i}:sample_rate=44100:duration=${2 + (i % 8)}`),
);
const traceLog = join(scratch, 'short.log');
const folders = Array.from({ length: ROUNDS + 1 }, (_, i) => join(scratch, `saved-${i}`));
for (const folder of folders) mkdirSync(folder);
writeFileSync(join(scratch, 'answers.jsonl'), `${folders.map((f) => JSON.stringify(f)).join('\n')}\n`);
const traceLength = () => readFileSync(traceLog, 'utf8').split('\n').length - 1;

// The bridge calls traced between two log lengths: by name, their count and the ms their bodies took.
function tracedCalls(from, to) {
  const calls = new Map();
  for (const line of readFileSync(traceLog, 'utf8').split('\n').slice(from, to)) {
    const m = /\[shell::dispatch\] \[trace\] (\S+) from \S+: (?:answered|refused) in (\d+) ms/.exec(line);
    if (!m) continue;
    const seen = calls.get(m[1]) ?? { count: 0, ms: 0 };
    calls.set(m[1], { count: seen.count + 1, ms: seen.ms + Number(m[2]) });
  }
  return calls;
}

const main = await Session.start({
  seedSettings: { tool_setup_seen: { value: true }, max_concurrent_tasks: { value: CONCURRENCY } },
  env: { VXL_LOG: `trace:${traceLog}`, VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers.jsonl') },
});
try {
  const throughWindow = async () => {
    await main.dropFiles(shortPaths);
    if ((await main.chooseFormat('mp3')) !== 'MP3') throw new Error('the picker does not offer MP3');
    await sleep(1000);
    const from = traceLength();
    const answer = await main.value(
      `const saved = () => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Saved');
       const failed = () => /Error: /.test(document.querySelector('[data-testid=log-line]')?.textContent ?? '');
       const ended = new Promise((resolve) => {
         const observer = new MutationObserver(() => {
           [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click();
           if (saved() || failed()) {
             observer.disconnect();
             resolve(performance.now());
           }
         });
         observer.observe(document.body, { subtree: true, childList: true, characterData: true });
       });
       // What the page posts to the program, by command: the messages the program parses.
       const handler = window.webkit.messageHandlers.vxl;
       if (!handler.vxlSent) {
         const post = handler.postMessage.bind(handler);
         handler.vxlSent = {};
         handler.postMessage = (message) => {
           const name = /"cmd":"([^"]+)"/.exec(message)?.[1] ?? '?';
           const seen = (handler.vxlSent[name] ??= { count: 0, bytes: 0 });
           seen.count += 1;
           seen.bytes += message.length;
           return post(message);
         };
       }
       for (const name of Object.keys(handler.vxlSent)) delete handler.vxlSent[name];
       const start = performance.now();
       [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();
       const end = await ended;
       if (!saved()) return { error: document.querySelector('[data-testid=log-line]').textContent };
       await new Promise((resolve) => setTimeout(resolve, 500));
       return { ms: end - start, sent: { ...handler.vxlSent } };`,
    );
    if (answer.error) throw new Error(`short sounds: ${answer.error}`);
    return { ms: answer.ms, from, calls: tracedCalls(from, traceLength()), sent: answer.sent };
  };

  const first = await throughWindow();
  const shortRuns = loggedRuns(first.from, traceLog);
  if (shortRuns.length !== SHORT) throw new Error(`the program ran ${shortRuns.length} tools for ${SHORT} files`);
  const shortLines = shortRuns.map(commandLine);
  const shortChunks = [];
  for (let i = 0; i < shortLines.length; i += CONCURRENCY) shortChunks.push(shortLines.slice(i, i + CONCURRENCY));
  const shortLoopScript = join(scratch, 'short-chunks.sh');
  writeFileSync(shortLoopScript, shortChunks.map((chunk) => `${chunk.map((l) => `${l} &`).join('\n')}\nwait\nsleep 0.1\n`).join(''));
  const shortLoop = () => timed('bash', [shortLoopScript]);
  const shortXargs = () => timed('xargs', ['-0', '-n1', `-P${CONCURRENCY}`, 'sh', '-c'], shortLines.map((l) => `${l}\0`).join(''));

  const windowRuns = [];
  const kinds = [async () => windowRuns.push(await throughWindow()), async () => loops.push(await shortLoop()), async () => parallels.push(await shortXargs())];
  const loops = [];
  const parallels = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    for (let k = 0; k < kinds.length; k += 1) await kinds[(round + k) % kinds.length]();
  }
  const ours = median(windowRuns.map((r) => r.ms));
  const loop = median(loops);
  const parallel = median(parallels);
  console.log(`${SHORT} WAVs (2-9 s) to MP3 through the main window, ${CONCURRENCY} at a time, median of ${ROUNDS} runs each, interleaved:`);
  console.log(`  xargs -P${CONCURRENCY}:                                      ${seconds(parallel)}`);
  console.log(`  shell loop in chunks of ${CONCURRENCY}, 100 ms pause after each: ${seconds(loop)}`);
  console.log(`  Convert click to "Saved" in the main window:          ${seconds(ours)}   ratio ${(ours / parallel).toFixed(2)} to xargs (target 1.4), ${(ours / loop).toFixed(2)} to the shell loop`);
  console.log(`  runs (s): window ${windowRuns.map((r) => (r.ms / 1000).toFixed(2)).join(' ')}; loop ${loops.map((t) => (t / 1000).toFixed(2)).join(' ')}; xargs ${parallels.map((t) => (t / 1000).toFixed(2)).join(' ')}`);
  // Bridge calls per file, as the program traced them (median run by count).
  const totals = windowRuns.map((r) => [...r.calls.values()].reduce((a, c) => ({ count: a.count + c.count, ms: a.ms + c.ms }), { count: 0, ms: 0 }));
  const perFile = (value) => (value / SHORT).toFixed(1);
  console.log(`  bridge calls per file: ${perFile(median(totals.map((t) => t.count)))}, their bodies ${perFile(median(totals.map((t) => t.ms)))} ms (the tool's run included)`);
  const names = new Map();
  for (const r of windowRuns) for (const [name, c] of r.calls) names.set(name, [...(names.get(name) ?? []), c.count]);
  const rows = [...names].map(([name, counts]) => [name, median([...counts, ...Array(windowRuns.length - counts.length).fill(0)])]);
  rows.sort((a, b) => b[1] - a[1]);
  console.log(`  calls per run by name: ${rows.map(([name, n]) => `${name} ${n}`).join(', ')}`);
  const sent = windowRuns.at(-1).sent;
  const bytes = Object.values(sent).reduce((sum, c) => sum + c.bytes, 0);
  const heavy = Object.entries(sent).sort((a, b) => b[1].bytes - a[1].bytes);
  console.log(`  bytes posted to the program in the last run: ${(bytes / 1024).toFixed(0)} KiB (${heavy.slice(0, 5).map(([name, c]) => `${name} ${(c.bytes / 1024).toFixed(1)} KiB in ${c.count}`).join(', ')})`);
} finally {
  await main.close();
  rmSync(scratch, { recursive: true, force: true });
}
