/** A Lua string literal holding `text`, every byte a decimal escape: no text can end it early. */
export function luaString(text: string): string {
  return `"${Array.from(new TextEncoder().encode(text), (byte) => `\\${byte}`).join('')}"`;
}
