// PDF compression against Ghostscript's /ebook setting and qpdf on one image-heavy PDF: output
// size, time, and SSIM of the first page rendered by pdftoppm against the source's, side by side;
// the default level and Ghostscript run in turns and their medians are compared, of the time on
// the clock and of the processor time (which a loaded machine disturbs far less).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, PDFName, PDFNumber, PDFRawStream } from 'pdf-lib';
import { afterAll, bench, describe } from 'vitest';
import { compressPdfBrowser } from '../src/engine/routes/pdfCompress/pdf_compress_browser';
import { installNodeCodecs } from '../src/engine/testing/nodeCodecs';

const folder = mkdtempSync(join(tmpdir(), 'vxl-compress-bench-'));
const at = (name: string) => join(folder, name);

function run(program: string, args: string[]): void {
  const r = spawnSync(program, args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stderr}`);
}

/** Runs a tool under the shell and answers its processor time (user and system), which the shell's `times` reports. */
function runCounted(program: string, args: string[]): number {
  const r = spawnSync('sh', ['-c', '"$@" >/dev/null || exit $?; times', 'sh', program, ...args], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stderr}`);
  // The second line: the children's user and system time, as "0m1.234s 0m0.056s".
  const children = r.stdout.trim().split('\n')[1] ?? '';
  return [...children.matchAll(/(\d+)m([\d.]+)s/g)].reduce((sum, [, m, sec]) => sum + Number(m) * 60 + Number(sec), 0);
}

/** Four A4 pages, each with a large photo-like JPEG. */
async function makeSource(): Promise<string> {
  const doc = await PDFDocument.create();
  for (let i = 0; i < 4; i += 1) {
    run('convert', ['-seed', String(i + 1), '-size', '2400x1800', 'plasma:fractal', '-blur', '0x1', '-quality', '95', at(`photo-${i}.jpg`)]);
    const image = await doc.embedJpg(readFileSync(at(`photo-${i}.jpg`)));
    doc.addPage([595, 842]).drawImage(image, { x: 40, y: 240, width: 515, height: 386 });
  }
  writeFileSync(at('source.pdf'), await doc.save());
  return at('source.pdf');
}

/**
 * The same photos, each covering a page of its own shape (8 × 6 in, so 300 DPI as placed, which
 * Ghostscript downsamples too): there the page's size at a DPI and the image's placed size at
 * that DPI are the same, so the sizes compare the two encoders rather than the rule that picks
 * the pixel size.
 */
async function makeFullPageSource(): Promise<string> {
  const doc = await PDFDocument.create();
  for (let i = 0; i < 4; i += 1) {
    const image = await doc.embedJpg(readFileSync(at(`photo-${i}.jpg`)));
    doc.addPage([576, 432]).drawImage(image, { x: 0, y: 0, width: 576, height: 432 });
  }
  writeFileSync(at('full-page.pdf'), await doc.save());
  return at('full-page.pdf');
}

/** The first page as 8-bit gray at 100 DPI. */
function firstPageGray(pdf: string): { width: number; height: number; data: Uint8Array } {
  const base = `${pdf}.page`;
  run('pdftoppm', ['-r', '100', '-gray', '-f', '1', '-l', '1', '-singlefile', pdf, base]);
  const bytes = readFileSync(`${base}.pgm`);
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.subarray(0, 40).toString('latin1'))!;
  return { width: Number(header[1]), height: Number(header[2]), data: bytes.subarray(header[0].length) };
}

/** Mean SSIM over 8 × 8 windows (step 4), the usual constants for 8-bit samples. */
function ssim(a: ReturnType<typeof firstPageGray>, b: ReturnType<typeof firstPageGray>): number {
  const width = Math.min(a.width, b.width);
  const height = Math.min(a.height, b.height);
  const c1 = (0.01 * 255) ** 2;
  const c2 = (0.03 * 255) ** 2;
  let sum = 0;
  let count = 0;
  for (let y = 0; y + 8 <= height; y += 4)
    for (let x = 0; x + 8 <= width; x += 4) {
      let ma = 0;
      let mb = 0;
      for (let j = 0; j < 8; j += 1)
        for (let i = 0; i < 8; i += 1) {
          ma += a.data[(y + j) * a.width + x + i]!;
          mb += b.data[(y + j) * b.width + x + i]!;
        }
      ma /= 64;
      mb /= 64;
      let va = 0;
      let vb = 0;
      let cov = 0;
      for (let j = 0; j < 8; j += 1)
        for (let i = 0; i < 8; i += 1) {
          const da = a.data[(y + j) * a.width + x + i]! - ma;
          const db = b.data[(y + j) * b.width + x + i]! - mb;
          va += da * da;
          vb += db * db;
          cov += da * db;
        }
      va /= 63;
      vb /= 63;
      cov /= 63;
      sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      count += 1;
    }
  return sum / count;
}

/** The pixel size of the first image stream of a PDF, as "W×H". */
async function firstImageSize(pdf: string): Promise<string> {
  const doc = await PDFDocument.load(readFileSync(pdf), { ignoreEncryption: true });
  for (const [, object] of doc.context.enumerateIndirectObjects()) {
    if (!(object instanceof PDFRawStream) || object.dict.get(PDFName.of('Subtype')) !== PDFName.of('Image')) continue;
    const size = (key: string) => (object.dict.get(PDFName.of(key)) as PDFNumber | undefined)?.asNumber();
    return `${size('Width')}×${size('Height')}`;
  }
  return 'none';
}

const rows: { name: string; bytes: number; seconds: number; processor: number; ssim: number }[] = [];
const RUNS = 5;

/** A contender's work answers the processor time of the tool it ran, or nothing when it ran in this process. */
type Work = () => Promise<number | void> | number | void;

async function timed(work: Work): Promise<{ clock: number; processor: number }> {
  const before = process.cpuUsage();
  const started = performance.now();
  const tool = await work();
  const clock = (performance.now() - started) / 1000;
  const own = process.cpuUsage(before);
  return { clock, processor: typeof tool === 'number' ? tool : (own.user + own.system) / 1e6 };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** Runs each contender in turns (so a busy machine slows all alike) and records its median. */
async function measureInTurns(contenders: { name: string; output: string; work: Work }[], reference: ReturnType<typeof firstPageGray>, runs: number) {
  const times = contenders.map(() => [] as { clock: number; processor: number }[]);
  for (let run = 0; run < runs; run += 1) for (const [k, contender] of contenders.entries()) times[k]!.push(await timed(contender.work));
  for (const [k, { name, output }] of contenders.entries())
    rows.push({
      name,
      bytes: statSync(output).size,
      seconds: median(times[k]!.map((t) => t.clock)),
      processor: median(times[k]!.map((t) => t.processor)),
      ssim: ssim(reference, firstPageGray(output)),
    });
}

describe('PDF compression of an image-heavy PDF', async () => {
  await installNodeCodecs();
  const source = await makeSource();
  const reference = firstPageGray(source);
  const bytes = readFileSync(source);
  rows.push({ name: 'source', bytes: bytes.length, seconds: 0, processor: 0, ssim: 1 });
  const ours = (level: number) => ({
    name: `Vextrel level ${level}`,
    output: at(`ours-${level}.pdf`),
    work: async () => writeFileSync(at(`ours-${level}.pdf`), await compressPdfBrowser(bytes.slice(), level)),
  });
  const ghostscriptOf = (input: string, output: string, name: string) => ({
    name,
    output,
    work: () =>
      runCounted('gs', ['-q', '-dNOPAUSE', '-dBATCH', '-dSAFER', '-sDEVICE=pdfwrite', '-dPDFSETTINGS=/ebook', `-sOutputFile=${output}`, input]),
  });
  const ghostscript = ghostscriptOf(source, at('gs.pdf'), 'Ghostscript /ebook');
  // The default level and Ghostscript in turns; the rest once each.
  await measureInTurns([ours(3), ghostscript], reference, RUNS);
  await measureInTurns([ours(5)], reference, 1);
  await measureInTurns(
    [
      {
        name: 'qpdf (recompress, object streams)',
        output: at('qpdf.pdf'),
        work: () => runCounted('qpdf', ['--object-streams=generate', '--recompress-flate', '--compression-level=9', source, at('qpdf.pdf')]),
      },
    ],
    reference,
    1,
  );
  // The level's rule sizes an image to its page at the level's DPI, Ghostscript to its placed
  // size: on full-page images the two agree, and so should the sizes.
  const fullPage = await makeFullPageSource();
  const fullPageBytes = readFileSync(fullPage);
  await measureInTurns(
    [
      {
        name: 'full-page: Vextrel level 3',
        output: at('ours-full-page.pdf'),
        work: async () => writeFileSync(at('ours-full-page.pdf'), await compressPdfBrowser(fullPageBytes.slice(), 3)),
      },
      ghostscriptOf(fullPage, at('gs-full-page.pdf'), 'full-page: Ghostscript /ebook'),
    ],
    firstPageGray(fullPage),
    1,
  );
  console.log(`\nPDF compression, same image-heavy source (4 pages of 2400×1800 JPEG), level 3 and Ghostscript median of ${RUNS} in turns:`);
  console.log(
    `${'tool'.padEnd(36)}${'size KiB'.padStart(10)}${'of source'.padStart(11)}${'time s'.padStart(9)}${'cpu s'.padStart(8)}${'SSIM p.1'.padStart(10)}`,
  );
  for (const row of rows)
    console.log(
      `${row.name.padEnd(36)}${(row.bytes / 1024).toFixed(1).padStart(10)}${`${((row.bytes / rows[0]!.bytes) * 100).toFixed(1)}%`.padStart(11)}${row.seconds.toFixed(2).padStart(9)}${row.processor.toFixed(2).padStart(8)}${row.ssim.toFixed(4).padStart(10)}`,
    );
  const level3 = rows.find((row) => row.name === 'Vextrel level 3')!;
  const gs = rows.find((row) => row.name === ghostscript.name)!;
  console.log(
    `level 3 against Ghostscript /ebook: time ${(level3.seconds / gs.seconds).toFixed(2)}x, processor time ${(level3.processor / gs.processor).toFixed(2)}x, size ${(level3.bytes / gs.bytes).toFixed(2)}x (targets <= 2x time at <= 1x size, SSIM >= 0.95)`,
  );

  // Where the size goes: the level sizes each image to its page at its DPI (the larger of the
  // two ratios), Ghostscript to the image's placed size.
  console.log(
    `pixels of the first photo: source ${await firstImageSize(source)}, level 3 ${await firstImageSize(at('ours-3.pdf'))} (sized to its A4 page at 150 DPI), Ghostscript ${await firstImageSize(at('gs.pdf'))} (sized to its placed 515 × 386 pt at 150 DPI)`,
  );

  const fullOurs = rows.find((row) => row.name === 'full-page: Vextrel level 3')!;
  const fullGs = rows.find((row) => row.name === 'full-page: Ghostscript /ebook')!;
  console.log(
    `the same photos placed full-page: level 3 ${(fullOurs.bytes / 1024).toFixed(1)} KiB against Ghostscript's ${(fullGs.bytes / 1024).toFixed(1)} KiB, size ${(fullOurs.bytes / fullGs.bytes).toFixed(2)}x, SSIM ${fullOurs.ssim.toFixed(4)} against ${fullGs.ssim.toFixed(4)}`,
  );

  afterAll(() => rmSync(folder, { recursive: true, force: true }));
  // One timed run each, so the figures above come with vitest's own line.
  bench('Vextrel level 3', async () => void (await compressPdfBrowser(bytes.slice(), 3)), { iterations: 1, warmupIterations: 0, time: 0 });
});
