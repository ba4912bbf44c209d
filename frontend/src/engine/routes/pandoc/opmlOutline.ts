// Pandoc's OPML writer keeps only the sections of headings: what comes before the first heading
// (a whole document without headings) and what follows a division holding a heading would be
// left out, and an outline with nothing in it would pass for a converted document. The filter
// below gives the opening text a heading of its own, named by the document's title or else by
// its file name, at the level of the first heading, and lifts the content of every division
// into its parent, so that each heading owns the text after it.
import { textKey } from '../../../i18n/translate';
import { luaString } from './luaString';

export const OPML_EMPTY = textKey('Pandoc made an empty outline: nothing of this document reached it.');

/** The filter of an OPML run for a document named `name` (its file name without extension). */
export function opmlOutlineFilter(name: string): string {
  return `local NAME = ${luaString(name)}
function Div(div) return div.content end
function Pandoc(doc)
  local first
  for i, block in ipairs(doc.blocks) do
    if block.t == 'Header' then
      first = i
      break
    end
  end
  if first == 1 or #doc.blocks == 0 then return nil end
  local title = pandoc.utils.stringify(doc.meta.title or '')
  if title == '' then title = NAME end
  table.insert(doc.blocks, 1, pandoc.Header(first and doc.blocks[first].level or 1, title))
  return doc
end
`;
}

/** Whether an OPML document's body holds at least one outline entry. */
export function hasOutlineEntry(opml: string): boolean {
  const body = /<body\b[^>]*>([\s\S]*)<\/body>/i.exec(opml);
  return /<outline\b/i.test(body ? body[1]! : opml);
}
