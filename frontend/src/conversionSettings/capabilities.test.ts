import { describe, expect, test } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import { editCapabilitiesFor, isFfmpegMediaStep, isMagickStep } from './capabilities';

describe('edit capabilities follow the conversion chain', () => {
  test.each([
    // inputs, target, crop, trim, compression
    [['mp4'], 'mp4', true, true, true],
    [['mp4'], 'gif', true, true, false],
    [['mp4'], 'mp3', false, true, true],
    [['wav'], 'mp3', false, true, true],
    [['png'], 'jpg', true, false, true],
    [['heic'], 'jpg', true, false, true],
    [['png'], 'ico', true, false, false],
    [['png'], 'svg', false, false, false],
    [['svg'], 'png', false, false, false],
    [['eps'], 'eps', false, false, false],
    [['gif'], 'mp4', true, true, true],
    [['mp4', 'mov'], 'mp4', true, false, true],
    [['eml'], 'pdf', false, false, false],
    [['docx'], 'pdf', false, false, false],
    [['mp4'], undefined, false, false, false],
  ])('%j to %s: crop %s, trim %s, compression %s', (inputs, target, canCrop, canTrim, canCompress) => {
    expect(editCapabilitiesFor(inputs, target)).toEqual({ canCrop, canTrim, canCompress });
  });
});

describe('steps', () => {
  test.each([
    ['mp4', 'webm', true],
    ['png', 'svg', false],
    ['svg', 'png', false],
    ['pdf', 'png', false],
    ['docx', 'png', false],
    ['heic', 'png', false],
    ['cbz', 'png', false],
    ['png', 'cbz', false],
    ['png', 'ico', false],
    ['mp3', 'sd2', false],
    ['png', 'pdf', false],
  ])('%s to %s is an FFmpeg media step: %s', (from, to, expected) => {
    expect(isFfmpegMediaStep({ from, to: targetFormat(to) })).toBe(expected);
  });

  test.each([
    ['heic', 'jpg', true],
    ['png', 'ico', true],
    ['pdf', 'png', false],
    ['pdf', 'jpg', true],
    ['mp4', 'webm', false],
  ])('%s to %s is an ImageMagick step: %s', (from, to, expected) => {
    expect(isMagickStep({ from, to: targetFormat(to) })).toBe(expected);
  });
});
