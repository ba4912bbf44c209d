// Single conversions through the main window against the same tool run directly, each in the
// end-to-end harness's world: the source is dropped, its target picked, and the time runs from
// the Convert click to the "Saved" button (the save dialog answers at once, from a file), as a
// user sees it. Beside it the tool's own run: the program's main tool command as its log
// (VXL_LOG) names it, run again by a shell with its output sent to a scratch file; for ODT → PDF
// LibreOffice with a profile warmed by one run before; for JPEG → AVIF ImageMagick's `convert`
// with its size and SSIM beside ours; for the black-and-white trace (the tracer's "Black &
// white" preset) `potrace -s` with the rendered-back PSNR. Rounds interleave the program and its
// baseline (which goes first alternates); each figure is a median. Beside click → "Saved" stand
// the click → output committed, before the batch runner's 100 ms pause after its last chunk,
// and the converter's own run (its bridge call). The first conversion after start-up is timed
// apart, as is a timeline of one conversion: its bridge calls from the program's trace log and
// what the screen showed, in ms after the click.
//
// Environment: VXL_PROGRAM (the program); VXL_BENCH_RUNS (rounds, 5); VXL_BENCH_CASES (a
// regular expression over the case names); VXL_BENCH_TIMELINE=1 prints the timeline and the web
// engine's threads' processor time.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generateMedia, Session, sleep } from '../tests/e2e/harness.mjs';

const ROUNDS = Number(process.env.VXL_BENCH_RUNS ?? 5);
const only = new RegExp(process.env.VXL_BENCH_CASES ?? '.');
const here = dirname(fileURLToPath(import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'vxl-bench-convert-'));
const src = join(scratch, 'sources');
const out = join(scratch, 'out');
const theirs = join(scratch, 'theirs');
for (const dir of [src, out, theirs]) mkdirSync(dir, { recursive: true });
const log = join(scratch, 'vextrel.log');

const have = (program) => spawnSync('sh', ['-c', `command -v ${program}`]).status === 0;
function run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: 'utf8', ...options });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout + r.stderr;
}

// A photo-like still: noise under a gradient, so that encoders have real work.
function photo(name, width, height) {
  const path = join(src, name);
  run('ffmpeg', [
    '-hide_banner',
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    `testsrc2=size=${width}x${height},noise=alls=12:allf=t`,
    '-frames:v',
    '1',
    path,
  ]);
  return path;
}

// Black-and-white: filled blobs and rings on paper, 1600 × 1200 (ImageMagick's drawing).
function blackAndWhite() {
  const draw = [];
  let seed = 7;
  const next = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  for (let i = 0; i < 160; i += 1) {
    const x = next(1600);
    const y = next(1200);
    const r = 6 + next(64);
    draw.push('-draw', next(3) === 0 ? `circle ${x},${y} ${x + r},${y}` : `ellipse ${x},${y} ${r},${r} 0,360`);
  }
  const png = join(src, 'page.png');
  run('convert', [
    '-size',
    '1600x1200',
    'xc:white',
    '-fill',
    'black',
    '-stroke',
    'black',
    '-strokewidth',
    '9',
    ...draw,
    '-monochrome',
    '-type',
    'Bilevel',
    png,
  ]);
  const pbm = join(theirs, 'page.pbm');
  run('convert', [png, pbm]);
  return { png, pbm };
}

// The conversions. `baseline` answers the command line the tool runs directly (after the
// program's first run of the case, from its logged commands); `judge` compares the outputs.
const cases = [
  {
    name: 'OGG → MP3 (1.5 s)',
    make: () => generateMedia(src, 'tone.ogg', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1.5', '-c:a', 'libvorbis'),
    target: 'mp3',
    baseline: (c) => replay(c, 'ffmpeg'),
  },
  {
    name: 'PNG → WebP (2135×2048)',
    make: () => photo('large.png', 2135, 2048),
    target: 'webp',
    baseline: (c) => replay(c, 'ffmpeg'),
  },
  {
    name: 'Markdown → PDF (README)',
    // The repository's README in ASCII: pdflatex has no glyph for its arrows.
    make: () => (
      run('sh', ['-c', `iconv -f utf-8 -t ascii//TRANSLIT ${quote(join(here, '..', 'README.md'))} > ${quote(join(src, 'readme.md'))}`]),
      join(src, 'readme.md')
    ),
    target: 'pdf',
    needs: ['pandoc', 'pdflatex'],
    baseline: (c) => replay(c, 'pandoc'),
  },
  {
    name: 'ODT → PDF',
    make: () => {
      run('pandoc', [join(here, '..', 'README.md'), '-o', join(src, 'readme.odt')]);
      return join(src, 'readme.odt');
    },
    target: 'pdf',
    needs: ['soffice', 'pandoc'],
    baseline: (c) => {
      const profile = join(theirs, 'lo-profile');
      const line = [
        'soffice',
        `-env:UserInstallation=file://${profile}`,
        '--headless',
        '--convert-to',
        'pdf',
        '--outdir',
        join(theirs, 'lo'),
        c.path,
      ];
      run('sh', ['-c', shellLine(line)]);
      return line;
    },
    warmAhead: true,
  },
  {
    name: 'JPEG → AVIF (794×3352)',
    make: () => photo('tall.jpg', 794, 3352),
    target: 'avif',
    baseline: (c) => ['convert', c.path, join(theirs, 'tall.avif')],
    judge: (c, ours) => {
      const mine = statSync(ours).size;
      const magick = statSync(join(theirs, 'tall.avif')).size;
      return `size ${mine} B (ImageMagick ${magick} B, ${(mine / magick).toFixed(2)}×), SSIM ${ssim(c.path, ours).toFixed(4)} (ImageMagick ${ssim(c.path, join(theirs, 'tall.avif')).toFixed(4)})`;
    },
  },
  {
    // Convert clicked while the live preview still encodes the same AVIF: the preview's run
    // must let go of the tool at once (or hand over its finished output), not be waited for.
    name: 'JPEG → AVIF (794×3352), Convert during the preview',
    make: () => photo('tall-early.jpg', 794, 3352),
    target: 'avif',
    settleMs: Number(process.env.VXL_BENCH_DURING_MS ?? 600),
    baseline: (c) => ['convert', c.path, join(theirs, 'tall-early.avif')],
    judge: (c, ours) => {
      const mine = statSync(ours).size;
      const magick = statSync(join(theirs, 'tall-early.avif')).size;
      return `size ${mine} B (ImageMagick ${magick} B, ${(mine / magick).toFixed(2)}×), SSIM ${ssim(c.path, ours).toFixed(4)} (ImageMagick ${ssim(c.path, join(theirs, 'tall-early.avif')).toFixed(4)})`;
    },
  },
  {
    name: 'PNG → SVG (b/w trace 1600×1200)',
    make: () => blackAndWhite().png,
    target: 'svg',
    // A black-and-white trace, as potrace makes: the tracer's "Black & white" preset.
    preset: 'Black & white',
    needs: ['potrace', 'rsvg-convert'],
    baseline: () => ['potrace', '-s', '-r', '96', '-o', join(theirs, 'page.svg'), join(theirs, 'page.pbm')],
    judge: (c, ours) => `PSNR rendered back ${psnr(c.path, ours).toFixed(2)} dB (potrace ${psnr(c.path, join(theirs, 'page.svg')).toFixed(2)} dB)`,
  },
].filter((c) => only.test(c.name) && (c.needs ?? []).every(have));

// SSIM of a still against its source, as FFmpeg's filter reports it ("All:").
function ssim(source, made) {
  const text = run('ffmpeg', [
    '-hide_banner',
    '-i',
    source,
    '-i',
    made,
    '-lavfi',
    '[1:v]format=yuv420p[b];[0:v]format=yuv420p[a];[a][b]ssim',
    '-f',
    'null',
    '-',
  ]);
  return Number(/All:([\d.]+)/.exec(text)?.[1] ?? NaN);
}

// A drawing rendered back by rsvg-convert at its source's size, against the source, in dB.
function psnr(source, svg) {
  const png = `${svg}.png`;
  const [w, h] = run('identify', ['-format', '%w %h', source]).trim().split(' ');
  run('rsvg-convert', ['-w', w, '-h', h, '-b', 'white', '-o', png, svg]);
  const text = run('ffmpeg', [
    '-hide_banner',
    '-i',
    source,
    '-i',
    png,
    '-lavfi',
    '[0:v]format=gray[a];[1:v]format=gray[b];[a][b]psnr',
    '-f',
    'null',
    '-',
  ]);
  return Number(/average:([\d.]+|inf)/.exec(text)?.[1]?.replace('inf', '99') ?? NaN);
}

const quote = (word) => `'${word.replaceAll("'", `'\\''`)}'`;
const shellLine = (words) => words.map(quote).join(' ') + ' </dev/null >/dev/null 2>&1';

// The tool runs the program logged since `from` (a line count), in order: {program, args}.
function loggedRuns(from) {
  const runs = [];
  for (const line of readFileSync(log, 'utf8').split('\n').slice(from)) {
    const at = line.indexOf('[app_lib::conversion_jobs] [debug] Running ');
    if (at >= 0) runs.push(JSON.parse(line.slice(line.indexOf('Running ', at) + 'Running '.length)));
  }
  return runs;
}

// The case's main run of `tool` again (the last one the first conversion logged), writing into
// the scratch folder instead of the program's staged output; what it reads was kept for it.
function replay(c, tool) {
  const main = c.runs.filter((r) => r.program.endsWith(`/${tool}`) || r.program === tool).at(-1);
  if (!main) throw new Error(`${c.name}: the program logged no ${tool} run: ${JSON.stringify(c.runs)}`);
  // The picture filter the program writes for each Pandoc run is gone with that run: the replay
  // goes without it (a few lines of Lua over the document's pictures).
  const args = main.args.filter((arg) => !(arg.startsWith('--lua-filter=') && !existsSync(arg.slice('--lua-filter='.length))));
  const output = tool === 'pandoc' ? args.indexOf('-o') + 1 || args.indexOf('--output') + 1 : args.length - 1;
  args[output] = join(theirs, `replay-${c.target}.${c.target}`);
  return [main.program, ...args];
}

// The run's time on the clock, and its processor time (children included) as time(1) reports it.
function timed(line, cwd) {
  const report = join(scratch, 'time.txt');
  return new Promise((resolve, reject) => {
    const start = performance.now();
    // A session of its own, as the program's tools have under WebKitWebDriver (the scheduler's
    // autogroups share the CPU by session).
    const child = spawn('/usr/bin/time', ['-f', '%U %S', '-o', report, 'sh', '-c', shellLine(line)], { cwd, stdio: 'ignore', detached: true });
    child.on('error', reject);
    child.on('exit', (code) => {
      const ms = performance.now() - start;
      if (code !== 0) return reject(new Error(`${line.join(' ')} failed (${code})`));
      const [user, system] = readFileSync(report, 'utf8').trim().split('\n').at(-1).split(' ').map(Number);
      resolve({ ms, cpu: (user + system) * 1000 });
    });
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const seconds = (ms) => `${(ms / 1000).toFixed(3)} s`;

// The save dialog answers every conversion from this file, one line each, in order.
let conversions = 0;
const answers = [];
for (const c of cases) {
  c.path = c.make();
  c.outputs = [];
  for (let i = 0; i < ROUNDS + 1; i += 1) {
    const output = join(out, `${c.target}-${i}-${c.path.slice(c.path.lastIndexOf('/') + 1).replace(/\.[^.]+$/, '')}.${c.target}`);
    c.outputs.push(output);
    answers.push(JSON.stringify(output));
  }
}
writeFileSync(join(scratch, 'answers.jsonl'), `${answers.join('\n')}\n`);

const session = await Session.start({
  env: {
    VXL_LOG: `trace:${log}`,
    VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers.jsonl'),
  },
});

// Processor time, in ms, of the program's own processes (the program and its web engine
// processes, found by the world's HOME) and of the children the program has reaped (its tools).
const TICK_MS = 10;
function processorTimes() {
  const times = { page: 0, native: 0, tools: 0 };
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`HOME=${session.dirs.home}\0`)) continue;
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      const own = (Number(fields[11]) + Number(fields[12])) * TICK_MS;
      if (name.startsWith('WebKit')) times.page += own;
      else if (name === 'vextrel') {
        times.native += own;
        times.tools += (Number(fields[13]) + Number(fields[14])) * TICK_MS;
      }
    } catch {
      /* gone meanwhile */
    }
  }
  return times;
}

// Processor time, in ms, of each thread of the web engine's processes, by "process/thread" name:
// which of the page's threads work while the tool runs.
function threadTimes() {
  const times = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`HOME=${session.dirs.home}\0`)) continue;
      const process = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (!process.startsWith('WebKit')) continue;
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
        const fields = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8').split(') ')[1].split(' ');
        const key = `${process}/${name}`;
        times.set(key, (times.get(key) ?? 0) + (Number(fields[11]) + Number(fields[12])) * TICK_MS);
      }
    } catch {
      /* gone meanwhile */
    }
  }
  return times;
}

const logLength = () => readFileSync(log, 'utf8').split('\n').length - 1;
const stamp = (line) => {
  const m = /^\[(\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+)\.(\d+)\]/.exec(line);
  if (!m) return null;
  const [y, mo, d, h, mi, s, ms] = m.slice(1).map(Number);
  return new Date(y, mo - 1, d, h, mi, s, ms).getTime();
};

// The tracing preset picked in the settings strip's menu, as a user picks it.
async function choosePreset(c) {
  const chosen = await session.value(
    `const [preset] = args;
     const menu = () => document.querySelector('[aria-haspopup=listbox][aria-label=vectorize_preset]');
     if (menu()?.textContent !== preset) {
       menu()?.click();
       await new Promise((resolve) => setTimeout(resolve, 100));
       [...document.querySelectorAll('[role=listbox] button')].find((b) => b.textContent === preset)?.click();
       await new Promise((resolve) => setTimeout(resolve, 100));
     }
     return menu()?.textContent ?? null;`,
    c.preset,
  );
  if (chosen !== c.preset) throw new Error(`${c.name}: the preset menu shows ${chosen}, not ${c.preset}`);
}

// One conversion of the case: dropped, picked, settled, then clicked and timed to "Saved".
async function throughProgram(c) {
  const output = c.outputs[conversions - c.first];
  conversions += 1;
  await session.dropFiles([c.path]);
  if ((await session.chooseFormat(c.target)) !== c.target.toUpperCase()) throw new Error(`${c.name}: the picker does not offer ${c.target}`);
  if (c.preset) await choosePreset(c);
  // The previews of the dropped file settle first, as they do while a user picks (unless the
  // case clicks Convert while they run).
  await sleep(c.settleMs ?? 1500);
  const from = logLength();
  const before = processorTimes();
  const threadsBefore = threadTimes();
  const answer = await session.value(
    // Watched for by a mutation observer, not by polling, so that the watch costs the page
    // nothing while the tool runs.
    `const saved = () => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Saved');
     const failed = () => /Error: /.test(document.querySelector('[data-testid=log-line]')?.textContent ?? '');
     // What the screen shows, each change with its time after the click: the timeline's page side.
     const shown = [];
     const seen = {};
     const note = (what, text) => {
       if (text !== undefined && seen[what] !== text) shown.push([performance.now() - start, what + ': ' + (seen[what] = text)]);
     };
     const ended = new Promise((resolve) => {
       const observer = new MutationObserver(() => {
         [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click();
         note('button', [...document.querySelectorAll('button')].find((b) => /^(Convert|✕|Cancel|✓)/.test(b.textContent))?.textContent);
         note('status', document.querySelector('[data-testid=run-status]')?.textContent);
         if (saved()) note('button', 'Saved');
         if (saved() || failed()) {
           observer.disconnect();
           resolve(performance.now());
         }
       });
       observer.observe(document.body, { subtree: true, childList: true, characterData: true });
     });
     const clickedAt = Date.now();
     const start = performance.now();
     [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();
     const end = await ended;
     if (!saved()) return { error: document.querySelector('[data-testid=log-line]').textContent };
     return { ms: end - start, clickedAt, shown };`,
  );
  const after = processorTimes();
  const threads = [...threadTimes()].map(([name, ms]) => [name, ms - (threadsBefore.get(name) ?? 0)]).filter(([, ms]) => ms > 0);
  const cpu = Object.fromEntries(Object.keys(after).map((k) => [k, after[k] - before[k]]));
  if (answer.error) throw new Error(`${c.name}: ${answer.error}`);
  if (!existsSync(output)) throw new Error(`${c.name}: nothing saved at ${output}`);
  const calls = bridgeCalls(from, logLength(), answer.clickedAt);
  return { ms: answer.ms, clickedAt: answer.clickedAt, shown: answer.shown, calls, from, output, cpu, threads };
}

// The bridge calls the program traced between two log lengths, in ms after the click: each
// call's start (its end less the time its body took), end, name and whether it was refused.
function bridgeCalls(from, to, clickedAt) {
  const calls = [];
  for (const line of readFileSync(log, 'utf8').split('\n').slice(from, to)) {
    const at = stamp(line);
    const m = /\[shell::dispatch\] \[trace\] (\S+) from \S+: (answered|refused) in (\d+) ms/.exec(line);
    if (at === null || !m) continue;
    const end = at - clickedAt;
    calls.push({ start: end - Number(m[3]), end, name: m[1], refused: m[2] === 'refused' });
  }
  return calls;
}

// When the run's output was in place: the end of its last commit, in ms after the click.
const committedAt = (r) => r.calls.filter((call) => call.name === 'commit_conversion_output').at(-1)?.end ?? NaN;
// The longest bridge call of the run: its tool's (or native converter's) run.
const longestCall = (r) => r.calls.reduce((a, b) => (b.end - b.start > a.end - a.start ? b : a), { start: 0, end: 0, name: '' });

// One conversion, ms after the click: the bridge calls (from the program's trace log, ms
// granularity) beside what the screen showed (from the page's mutation observer).
function timeline(c, r) {
  console.log(`  timeline of one ${c.name} conversion (ms after the click; bridge calls start–end, screen states as seen):`);
  const rows = [
    ...r.calls.map((call) => [
      call.start,
      `${String(call.start).padStart(6)}–${String(call.end).padEnd(6)} ${call.name}${call.refused ? ' (refused)' : ''}`,
    ]),
    ...r.shown.map(([at, what]) => [at, `${at.toFixed(0).padStart(6)}        ${what}`]),
  ];
  rows.sort((a, b) => a[0] - b[0]);
  for (const [, text] of rows) console.log(`    ${text}`);
}

try {
  for (const c of cases) {
    c.first = conversions;
    const first = await throughProgram(c);
    c.firstMs = first.ms;
    c.runs = loggedRuns(first.from);
    c.baselineLine = c.baseline(c);
    if (c.warmAhead) await timed(c.baselineLine, src);
    c.ours = [];
    c.theirs = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const steps = [async () => c.ours.push(await throughProgram(c)), async () => c.theirs.push(await timed(c.baselineLine, src))];
      if (round % 2) steps.reverse();
      for (const step of steps) await step();
    }
    const ours = median(c.ours.map((r) => r.ms));
    const tool = median(c.theirs.map((r) => r.ms));
    const cpu = (key) => median(c.ours.map((r) => r.cpu[key]));
    console.log(`${c.name}, median of ${ROUNDS} runs each, interleaved:`);
    console.log(
      `  the tool directly:                     ${seconds(tool)}   ${c.baselineLine.map((w) => (w.includes(' ') ? quote(w) : w)).join(' ')}`,
    );
    console.log(
      `  through the main window:               ${seconds(ours)}   ${(ours - tool).toFixed(0)} ms above the tool (target 200 ms), ratio ${(ours / tool).toFixed(2)}`,
    );
    console.log(
      `  processor time: the tool through the program ${seconds(cpu('tools'))}, directly ${seconds(median(c.theirs.map((r) => r.cpu)))}; the program's own ${seconds(cpu('page') + cpu('native'))} (web engine ${seconds(cpu('page'))}, native ${seconds(cpu('native'))})`,
    );
    // The batch runner waits 100 ms after its last chunk before the run ends and "Saved" shows:
    // the output is in place before that pause, and the converter's own run is one bridge call.
    const committed = median(c.ours.map(committedAt));
    const own = median(c.ours.map((r) => longestCall(r).end - longestCall(r).start));
    console.log(
      `  click → output committed (before the batch's 100 ms pause): ${seconds(committed)}   ratio ${(committed / tool).toFixed(2)} to the tool; "Saved" ${(ours - committed).toFixed(0)} ms later`,
    );
    console.log(
      `  its converter's own run (${longestCall(c.ours.at(-1)).name}, as the program traced it): ${seconds(own)}   ratio ${(own / tool).toFixed(2)} to the tool`,
    );
    console.log(`  the first conversion after start-up:   ${seconds(c.firstMs)}`);
    console.log(
      `  runs (s): program ${c.ours.map((r) => (r.ms / 1000).toFixed(2)).join(' ')}; tool ${c.theirs.map((t) => (t.ms / 1000).toFixed(2)).join(' ')}`,
    );
    if (c.judge) console.log(`  ${c.judge(c, c.ours.at(-1).output)}`);
    if (process.env.VXL_BENCH_TIMELINE === '1') {
      timeline(c, c.ours.at(-1));
      const sum = new Map();
      for (const r of c.ours) for (const [name, ms] of r.threads) sum.set(name, [...(sum.get(name) ?? []), ms]);
      const busiest = [...sum].map(([name, all]) => [name, median([...all, ...Array(ROUNDS - all.length).fill(0)])]).filter(([, ms]) => ms > 0);
      busiest.sort((a, b) => b[1] - a[1]);
      console.log(`  web engine threads, median processor time per conversion: ${busiest.map(([name, ms]) => `${name} ${ms} ms`).join(', ')}`);
    }
  }
} finally {
  await session.close();
  rmSync(scratch, { recursive: true, force: true });
}
