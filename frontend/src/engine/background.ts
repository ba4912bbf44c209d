// The colour a transparent picture is laid on when its target keeps no transparency. One rule
// for every converter: the user's "-background" (or their custom colour), else white.

/** The background a list of arguments asks for: "-background", its custom colour, or white. */
export function backgroundColour(args: readonly string[]): string {
  let background: string | undefined;
  let custom: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) {
    if (args[i] === '-background') background = args[i + 1];
    else if (args[i] === '-background_custom') custom = args[i + 1];
  }
  return !background || background.toLowerCase() === 'custom' ? custom || 'white' : background;
}

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

export const WHITE: Rgb = { r: 255, g: 255, b: 255 };

const NAMED: Readonly<Record<string, string>> = {
  white: 'ffffff',
  black: '000000',
  red: 'ff0000',
  lime: '00ff00',
  blue: '0000ff',
  yellow: 'ffff00',
  cyan: '00ffff',
  aqua: '00ffff',
  magenta: 'ff00ff',
  fuchsia: 'ff00ff',
  green: '008000',
  orange: 'ffa500',
  gray: '808080',
  grey: '808080',
  silver: 'c0c0c0',
};

/**
 * A colour as its three channels: a name of the settings' list, "#rgb", "#rrggbb" or
 * "0xrrggbb" (an alpha pair after them is ignored); undefined for anything else, so that no
 * text of the user's reaches a tool's filter graph.
 */
export function parseColour(text: string): Rgb | undefined {
  const lower = text.trim().toLowerCase();
  const hex = NAMED[lower] ?? /^(?:#|0x)([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(lower)?.[1];
  if (hex === undefined) return undefined;
  const full = hex.length === 3 ? [...hex].map((c) => c + c).join('') : hex.slice(0, 6);
  const channel = (at: number) => Number.parseInt(full.slice(at, at + 2), 16);
  return { r: channel(0), g: channel(2), b: channel(4) };
}
