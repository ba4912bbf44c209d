// How far a PDF to Word conversion has come, read from its stage lines: page reading takes the
// first 85 %, then rebuilding, writing and the end each have their mark. Other lines say nothing.

const READING = /^Reading page (\d+) of (\d+)\.\.\.$/;

export function progressFraction(line: string): number | undefined {
  const reading = READING.exec(line);
  if (reading) {
    const [p, n] = [Number(reading[1]), Number(reading[2])];
    return n > 0 ? (0.85 * (p - 1)) / n : undefined;
  }
  if (line === 'Rebuilding paragraphs, lists and tables...') return 0.85;
  if (line === 'Writing the Word document...') return 0.92;
  if (line === 'PDF to Word conversion completed successfully!') return 0.97;
  return undefined;
}
