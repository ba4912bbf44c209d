// The web view's stand-in for iconv-lite, which the Outlook message reader loads to decode
// 8-bit strings: the Node original needs Node's Buffer and fails as soon as it loads in a
// browser. The engine's own decoders cover the code pages those strings use.
export function decode(bytes: Uint8Array, encoding: string): string {
  try {
    return new TextDecoder(encoding).decode(bytes);
  } catch {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

export function encode(text: string): Uint8Array {
  return new TextEncoder().encode(text);
}

export default { decode, encode };
