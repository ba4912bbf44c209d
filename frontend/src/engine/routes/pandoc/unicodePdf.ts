// A PDF whose text pdflatex cannot set (check marks, arrows, Greek, box drawing, emoji in a
// README) is typeset again with LuaLaTeX: every character comes from the document's own fonts
// or, where they lack it, from the first font of the machine's that has it. A character that no
// font here has is drawn as a question mark and named in one log line, instead of failing.

/** Whether a failed PDF run stopped at a character pdflatex has no way to set. */
export function cannotSetCharacters(message: string): boolean {
  return /Unicode char(?:acter)?\b[\s\S]{0,80}?not set up for use with LaTeX/i.test(message);
}

/** The PDF engine the arguments name (its program name, without a folder); undefined for none. */
function pdfEngine(args: readonly string[]): string | undefined {
  let engine: string | undefined;
  args.forEach((arg, i) => {
    if (arg.startsWith('--pdf-engine=')) engine = arg.slice('--pdf-engine='.length);
    else if (arg === '--pdf-engine') engine = args[i + 1];
  });
  return engine?.split('/').at(-1);
}

/** Whether the user chose an engine other than pdflatex (then their choice stands). */
export function choosesOwnEngine(args: readonly string[]): boolean {
  const engine = pdfEngine(args);
  return engine !== undefined && engine !== 'pdflatex';
}

/** Whether the arguments already run LuaLaTeX. */
export function runsLuaTex(args: readonly string[]): boolean {
  return pdfEngine(args) === 'lualatex';
}

// Font files looked for in the TeX font search path, which covers the system's fonts; the first
// DejaVu faces come with the program's own packages, the others serve where a machine has them.
const FALLBACK_FONTS = [
  'DejaVuSerif.ttf',
  'DejaVuSans.ttf',
  'DejaVuSansMono.ttf',
  'FreeSerif.ttf',
  'NotoSans-Regular.ttf',
  'NotoSansSymbols-Regular.ttf',
  'NotoSansSymbols2-Regular.ttf',
  'NotoSansMath-Regular.ttf',
  'Symbola.ttf',
  'opens___.ttf',
  'NotoSansCJK-Regular.ttc',
  'DroidSansFallbackFull.ttf',
];

// The Lua below sits inside \directlua, where TeX reads it first: it has no "%", "#", "~", "$"
// or backslash, which TeX would take as its own.
const LUA = `
local candidates = {${FALLBACK_FONTS.map((name) => `"${name}"`).join(', ')}}
local found, count = {}, 0
for _, name in ipairs(candidates) do
  if kpse.find_file(name, "truetype fonts") or kpse.find_file(name, "opentype fonts") then
    count = count + 1
    found[count] = "file:" .. name .. (name:sub(-4) == ".ttc" and "(0)" or "") .. ":mode=node;"
  end
end
luaotfload.add_fallback("vxlfallback", found)
local glyph = node.id("glyph")
local reported = {}
local function placeholders(head)
  for n in node.traverse_id(glyph, head) do
    local characters = fonts.hashes.characters[n.font]
    if characters and n.char > 127 and not characters[n.char] then
      if not reported[n.char] then
        reported[n.char] = true
        texio.write_nl("log", "Missing character: There is no " .. utf8.char(n.char) .. " in any font; shown as ?")
        texio.write_nl("log", "")
      end
      n.char = 0x3F
    end
  end
  return true
end
luatexbase.add_to_callback("pre_linebreak_filter", placeholders, "vxl.placeholders")
luatexbase.add_to_callback("hpack_filter", placeholders, "vxl.placeholders")
`;

/** The LaTeX that the LuaLaTeX run puts in the document's preamble. */
export const UNICODE_PDF_HEADER = [
  `\\directlua{${LUA}}`,
  '\\setmainfont{Latin Modern Roman}[RawFeature={fallback=vxlfallback}]',
  '\\setsansfont{Latin Modern Sans}[RawFeature={fallback=vxlfallback}]',
  '\\setmonofont{Latin Modern Mono}[RawFeature={fallback=vxlfallback}]',
  '',
].join('\n');

/**
 * LuaTeX's Lua reads and writes any file the user may, whatever TeX's own file rules say, so
 * the document's raw TeX (a \\directlua in Markdown, a LaTeX block, a header in its metadata)
 * never reaches the LuaLaTeX run: this Pandoc filter leaves it out. pdflatex has no such door.
 */
export const WITHOUT_RAW_TEX_FILTER = `local function tex(format)
  format = format:lower()
  return format == 'latex' or format == 'tex' or format == 'context'
end
function RawInline(el) if tex(el.format) then return {} end end
function RawBlock(el) if tex(el.format) then return {} end end
function Meta(meta)
  meta['header-includes'] = nil
  meta['include-before'] = nil
  meta['include-after'] = nil
  return meta
end
`;

/** The arguments of the second run: LuaLaTeX with the header and the filter, the user's other options kept. */
export function unicodeEngineArgs(args: readonly string[], headerPath: string, filterPath: string): string[] {
  const kept = args.filter(
    (arg, i) => !(arg === '--pdf-engine' || arg.startsWith('--pdf-engine=') || (args[i - 1] === '--pdf-engine' && !arg.startsWith('-'))),
  );
  const output = kept.lastIndexOf('-o');
  const at = output < 0 ? kept.length : output;
  return [...kept.slice(0, at), '--pdf-engine=lualatex', `--lua-filter=${filterPath}`, `--include-in-header=${headerPath}`, ...kept.slice(at)];
}

/**
 * The part of a failed LaTeX run a reader can act on: its "!" error with the lines that
 * continue it and the input line it stopped at, rather than only the last line of the context.
 */
export function latexFailureDetail(message: string): string {
  const lines = message.split(/\r?\n/);
  const start = lines.findIndex((line) => line.startsWith('! '));
  if (start < 0) return message;
  const error: string[] = [];
  for (let i = start; i < lines.length && lines[i]!.trim() !== ''; i += 1) error.push(lines[i]!.trim());
  const at = lines.slice(start).find((line) => /^l\.\d+ /.test(line));
  const head = lines.slice(0, start).find((line) => line.trim() !== '');
  return [head, error.join(' '), at].filter((part): part is string => !!part).join('\n');
}
