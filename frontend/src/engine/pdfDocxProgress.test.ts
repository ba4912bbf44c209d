import { describe, expect, it } from 'vitest';
import { progressFraction } from './pdfDocxProgress';

describe('progress of a PDF to Word conversion', () => {
  it.each([
    ['Reading page 1 of 4...', 0],
    ['Reading page 3 of 4...', 0.425],
    ['Reading page 1 of 0...', undefined],
    ['Rebuilding paragraphs, lists and tables...', 0.85],
    ['Writing the Word document...', 0.92],
    ['PDF to Word conversion completed successfully!', 0.97],
    ['Starting PDF to Word conversion...', undefined],
    ['Reading page 2 of 4... and more', undefined],
  ])('%s', (line, fraction) => {
    expect(progressFraction(line)).toBe(fraction);
  });
});
