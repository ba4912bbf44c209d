// Writing systems that a PDF made through LaTeX sets only with their own language setup: Arabic
// and Hebrew run right to left and Arabic letters join, which takes a shaping font and the
// language's direction; Chinese, Japanese and Korean need a font that has their characters and
// break lines between them, having no spaces. A document holding any of them is typeset with
// LuaLaTeX and babel: each script is its own language (babel switches to it at its characters,
// with a font of the machine that has them), and a paragraph that begins in a right-to-left
// script is set right to left.

export type Script = 'arabic' | 'hebrew' | 'chinese' | 'japanese' | 'korean';

// Code point ranges by script, the letters and marks a text in it is written with.
const RANGES: readonly (readonly [Script, number, number])[] = [
  ['arabic', 0x0600, 0x06ff],
  ['arabic', 0x0750, 0x077f],
  ['arabic', 0x08a0, 0x08ff],
  ['arabic', 0xfb50, 0xfdff],
  ['arabic', 0xfe70, 0xfeff],
  ['hebrew', 0x0590, 0x05ff],
  ['hebrew', 0xfb1d, 0xfb4f],
  ['japanese', 0x3040, 0x30ff],
  ['japanese', 0x31f0, 0x31ff],
  ['korean', 0x1100, 0x11ff],
  ['korean', 0x3130, 0x318f],
  ['korean', 0xac00, 0xd7af],
  ['chinese', 0x3400, 0x4dbf],
  ['chinese', 0x4e00, 0x9fff],
  ['chinese', 0xf900, 0xfaff],
  ['chinese', 0x20000, 0x2ffff],
];

function scriptOf(code: number): Script | undefined {
  for (const [script, from, to] of RANGES) if (code >= from && code <= to) return script;
  return undefined;
}

/**
 * The scripts a text holds, in a fixed order. Han characters in a text with kana are Japanese
 * (set with the Japanese face); without kana they are Chinese.
 */
export function scriptsOf(text: string): Script[] {
  const found = new Set<Script>();
  for (let i = 0; i < text.length; i += 1) {
    const code = text.codePointAt(i)!;
    if (code > 0xffff) i += 1;
    if (code < 0x0590) continue;
    const script = scriptOf(code);
    if (script) found.add(script);
  }
  if (found.has('japanese')) found.delete('chinese');
  return (['arabic', 'hebrew', 'chinese', 'japanese', 'korean'] as const).filter((s) => found.has(s));
}

// For each script, the font files looked for in the TeX font search path (which covers the
// system's fonts), best first, with the face of a collection to take; the first that exists is
// used. Debian's Noto packages have them all; DejaVu (installed with the program's packages) has
// Arabic and Hebrew letters.
const FONTS: Readonly<Record<Script, readonly (readonly [string, number?])[]>> = {
  arabic: [['NotoNaskhArabic-Regular.ttf'], ['NotoSansArabic-Regular.ttf'], ['Amiri-Regular.ttf'], ['DejaVuSans.ttf'], ['FreeSerif.ttf']],
  hebrew: [['NotoSerifHebrew-Regular.ttf'], ['NotoSansHebrew-Regular.ttf'], ['DejaVuSans.ttf'], ['FreeSerif.ttf']],
  chinese: [['NotoSerifCJK-Regular.ttc', 2], ['NotoSansCJK-Regular.ttc', 2], ['DroidSansFallbackFull.ttf'], ['wqy-microhei.ttc', 0]],
  japanese: [['NotoSerifCJK-Regular.ttc', 0], ['NotoSansCJK-Regular.ttc', 0], ['DroidSansFallbackFull.ttf']],
  korean: [['NotoSerifCJK-Regular.ttc', 1], ['NotoSansCJK-Regular.ttc', 1], ['DroidSansFallbackFull.ttf']],
};

const SHAPED: ReadonlySet<Script> = new Set(['arabic', 'hebrew']);

/**
 * The preamble that sets up each script, after the Unicode header (whose "vxlfallback" font
 * list fills in what a script's font lacks, such as a Hebrew face's punctuation). A script whose
 * fonts are all missing gets no setup: its characters come from the fallback list, or are shown
 * as placeholders and named in the log. The Lua sits inside \directlua, where TeX reads it
 * first: it has no "%", "#", "~", "$" or backslash.
 */
export function scriptsHeader(scripts: readonly Script[]): string {
  const lines = [
    '\\makeatletter',
    // A language the template already imported (the document's own) is only given its characters.
    '\\newcommand\\vxlscript[3]{\\ifcsname l@#1\\endcsname\\babelprovide[onchar=ids fonts]{#1}\\else\\babelprovide[import,onchar=ids fonts]{#1}\\fi\\babelfont[#1]{rm}[#2]{#3}}',
    '\\makeatother',
  ];
  for (const script of scripts) {
    const candidates = FONTS[script].map(([file, face]) => `{"${file}", ${face ?? -1}}`).join(', ');
    const renderer = SHAPED.has(script) ? 'Renderer=HarfBuzz,' : '';
    lines.push(
      `\\directlua{
local chosen, options = "", ""
for _, font in ipairs({${candidates}}) do
  if kpse.find_file(font[1], "truetype fonts") or kpse.find_file(font[1], "opentype fonts") then
    chosen = font[1]
    options = font[2] >= 0 and ("FontIndex=" .. font[2] .. ",") or ""
    break
  end
end
token.set_macro("vxlfont${script}", chosen)
token.set_macro("vxlfontoptions${script}", options)
}`,
      // Each script's font has a macro of its own: babel reads the name when the font is used.
      `\\ifx\\vxlfont${script}\\empty\\else\\vxlscript{${script}}{${renderer}\\vxlfontoptions${script} RawFeature={fallback=vxlfallback}}{\\vxlfont${script}}\\fi`,
    );
  }
  return `${lines.join('\n')}\n`;
}

/**
 * The Pandoc filter that sets a paragraph, heading or list item right to left when its first
 * letter is Arabic or Hebrew: it is put in that language, whose direction babel follows. It runs
 * after the filter that removes the document's raw TeX; what it adds is fixed text.
 */
export const RIGHT_TO_LEFT_FILTER = `local function first_strong(text)
  for _, c in utf8.codes(text) do
    if (c >= 0x0600 and c <= 0x06FF) or (c >= 0x0750 and c <= 0x077F) or (c >= 0x08A0 and c <= 0x08FF)
      or (c >= 0xFB50 and c <= 0xFDFF) or (c >= 0xFE70 and c <= 0xFEFF) then return 'arabic' end
    if (c >= 0x0590 and c <= 0x05FF) or (c >= 0xFB1D and c <= 0xFB4F) then return 'hebrew' end
    if (c >= 0x41 and c <= 0x5A) or (c >= 0x61 and c <= 0x7A) or (c >= 0xC0 and c <= 0x24F)
      or (c >= 0x370 and c <= 0x52F) or (c >= 0x3040 and c <= 0x9FFF) or (c >= 0xAC00 and c <= 0xD7AF) then return nil end
  end
  return nil
end
local function set(el)
  local language = first_strong(pandoc.utils.stringify(el))
  if language == nil then return nil end
  return {
    pandoc.RawBlock('latex', '\\\\begin{otherlanguage}{' .. language .. '}'),
    el,
    pandoc.RawBlock('latex', '\\\\end{otherlanguage}'),
  }
end
return {{Para = set, Plain = set, Header = set}}
`;

/** The arguments that make the LuaLaTeX run (`unicodeEngineArgs`' answer) set the scripts: the filter after the raw-TeX one, and babel loaded. */
export function scriptArgs(args: readonly string[], rawTexFilter: string, filterPath: string): string[] {
  const at = args.indexOf(`--lua-filter=${rawTexFilter}`);
  const out = [...args.slice(0, at + 1), `--lua-filter=${filterPath}`, ...args.slice(at + 1)];
  // Babel is loaded by the template for a document language; English is the main one unless the
  // user named another.
  const named = args.some(
    (arg, i) =>
      /^(?:-V|--variable|-M|--metadata)=?lang\b/.test(arg) || (/^(?:-V|--variable|-M|--metadata)$/.test(arg) && /^lang\b/.test(args[i + 1] ?? '')),
  );
  if (!named) out.splice(out.lastIndexOf('-o'), 0, '--variable=lang:en');
  return out;
}
