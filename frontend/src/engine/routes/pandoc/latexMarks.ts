// Struck-out and underlined text in a PDF made through LaTeX. Pandoc's LaTeX sets them with the
// ulem package, which TeX Live's recommended set (what the tool setup has Debian install) does
// not hold: a README with one ~~word~~ failed to typeset. The filter below writes them with
// commands of the document's own, which use ulem where TeX has it (it breaks lines inside the
// marked text) and otherwise draw the rule or underline over an unbreakable box. The TeX it adds
// is fixed text: the marked words stay Pandoc's own, escaped by its writer.
import { luaString } from './luaString';

// In the preamble after hyperref, whose bookmarks take the marked words as they are.
const HEADER = String.raw`\newif\ifvxlulem
\IfFileExists{ulem.sty}{\vxlulemtrue\usepackage[normalem]{ulem}}{}
\ifvxlulem
  \DeclareRobustCommand{\vxlsout}[1]{\sout{#1}}
  \DeclareRobustCommand{\vxluline}[1]{\uline{#1}}
\else
  \newsavebox{\vxlmarkbox}
  \DeclareRobustCommand{\vxlsout}[1]{\leavevmode\sbox{\vxlmarkbox}{#1}\rlap{\rule[0.5ex]{\wd\vxlmarkbox}{0.4pt}}\usebox{\vxlmarkbox}}
  \DeclareRobustCommand{\vxluline}[1]{\underline{#1}}
\fi
\pdfstringdefDisableCommands{\renewcommand{\vxlsout}[1]{#1}\renewcommand{\vxluline}[1]{#1}}`;

export const LATEX_MARKS_FILTER = `local HEADER = ${luaString(HEADER)}
local used = false
local function marked(command, content)
  used = true
  local out = pandoc.List({pandoc.RawInline('latex', '\\\\' .. command .. '{')})
  out:extend(content)
  out:insert(pandoc.RawInline('latex', '}'))
  return out
end
function Strikeout(el) return marked('vxlsout', el.content) end
function Underline(el) return marked('vxluline', el.content) end
function Meta(meta)
  if not used then return nil end
  local includes = meta['header-includes']
  local list = pandoc.List()
  if pandoc.utils.type(includes) == 'List' then list = includes elseif includes ~= nil then list:insert(includes) end
  list:insert(pandoc.MetaBlocks({pandoc.RawBlock('latex', HEADER)}))
  meta['header-includes'] = list
  return meta
end
`;

/** Whether the PDF engine the arguments name (none: pdflatex) typesets Pandoc's LaTeX. */
export function typesetsLatex(args: readonly string[]): boolean {
  let engine = 'pdflatex';
  args.forEach((arg, i) => {
    if (arg.startsWith('--pdf-engine=')) engine = arg.slice('--pdf-engine='.length);
    else if (arg === '--pdf-engine' && args[i + 1] !== undefined) engine = args[i + 1]!;
  });
  return ['pdflatex', 'lualatex', 'xelatex', 'latexmk', 'tectonic'].includes(engine.split('/').at(-1)!);
}
