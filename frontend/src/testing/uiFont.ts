/**
 * Text made only of characters of the UI font: Latin letters and the punctuation of the
 * windows' texts. A symbol beyond them (an arrow, a gear) is missing from that font, and the
 * web engine asks the font configuration for one that has it before the window's first paint.
 */
export const UI_FONT_TEXT = /^[\n\u0020-\u007e\u00a0-\u017f\u2013\u2014\u2018\u2019\u201c\u201d\u2026]*$/u;
