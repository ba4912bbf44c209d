// A batch through the engine in the real program against the same FFmpeg runs made by a shell:
// nine generated 20 s WAVs converted to MP3 three at a time (`max_concurrent_tasks` 3) through
// `window.__VXL_TEST__.convert` under --automation, against (a) a shell loop that runs the
// same commands in chunks of three with a 100 ms pause after every chunk, the last included,
// as the batch runner does, and (b) `xargs -P3`. The baselines run the exact argument lists the
// program ran, read from its log (VXL_LOG). Runs are interleaved; each figure is a median.
//
// Environment: VXL_PROGRAM (the program).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { generateMedia, Session } from '../tests/e2e/harness.mjs';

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

// The tool runs the program logged so far, in order: {program, args}.
function loggedRuns() {
  const runs = [];
  for (const line of readFileSync(log, 'utf8').split('\n')) {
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
  rmSync(scratch, { recursive: true, force: true });
}
