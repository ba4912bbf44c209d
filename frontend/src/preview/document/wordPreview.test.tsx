// @vitest-environment jsdom
// A Word document drawn by the real renderer: what the document writes into style text cannot
// name a web picture.
import JSZip from 'jszip';
import { act } from 'react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { LanguageProvider } from '../../ThemeChanger';
import { mountScreen, stubColorScheme, type MountedScreen } from '../../testing/mountScreen';
import { scaled } from '../../testing/timeScale';
import { DocumentPreview } from './DocumentPreview';

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const escapeXml = (text: string) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

/** A one-paragraph document whose numbering level text and style colour close their CSS and add rules. */
async function hostileDocx(): Promise<Uint8Array> {
  const zip = new JSZip();
  zip.file(
    '[Content_Types].xml',
    '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
  );
  zip.file(
    '_rels/.rels',
    `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="${REL}/officeDocument" Target="word/document.xml"/></Relationships>`,
  );
  zip.file(
    'word/_rels/document.xml.rels',
    `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
      `<Relationship Id="r1" Type="${REL}/numbering" Target="numbering.xml"/><Relationship Id="r2" Type="${REL}/styles" Target="styles.xml"/></Relationships>`,
  );
  const level = escapeXml('%1"} *{background-image:url(http://evil.test/level.png)} p{content:"');
  zip.file(
    'word/numbering.xml',
    `<?xml version="1.0"?><w:numbering ${W}><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>` +
      `<w:lvlText w:val="${level}"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>`,
  );
  const colour = escapeXml('000;background:\\75rl(http://evil.test/colour.png)');
  zip.file(
    'word/styles.xml',
    `<?xml version="1.0"?><w:styles ${W}><w:style w:type="paragraph" w:styleId="Hostile"><w:name w:val="Hostile"/><w:rPr><w:color w:val="${colour}"/></w:rPr></w:style></w:styles>`,
  );
  zip.file(
    'word/document.xml',
    `<?xml version="1.0"?><w:document ${W}><w:body><w:p><w:pPr><w:pStyle w:val="Hostile"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>` +
      '<w:r><w:t>Numbered</w:t></w:r></w:p></w:body></w:document>',
  );
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

let screen: MountedScreen;
beforeEach(() => {
  stubColorScheme();
  screen = mountScreen();
});
afterEach(async () => {
  await screen.unmount();
  vi.unstubAllGlobals();
});

test('a Word document whose numbering and style values break out of their CSS names no web picture in what is drawn', async () => {
  const docx = await hostileDocx();
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(docx as BodyInit, { headers: { 'content-length': String(docx.length) } })),
  );
  await act(async () =>
    screen.root.render(
      <LanguageProvider>
        <DocumentPreview url="vxl-asset://localhost/hostile.docx" format="docx" limitBytes={100 * 1024 * 1024} />
      </LanguageProvider>,
    ),
  );
  const root = () => screen.container.querySelector('[data-testid=word-pages]')?.shadowRoot;
  await vi.waitFor(() => expect(root()?.textContent).toContain('Numbered'), { timeout: scaled(10_000) });
  const styles = [...root()!.querySelectorAll('style')].map((s) => s.textContent).join('\n');
  const inline = [...root()!.querySelectorAll('[style]')].map((e) => e.getAttribute('style')).join('\n');
  // The renderer did write the level text into its numbering rule; the address is gone from it.
  expect(styles).toContain('counter(');
  expect(styles + inline).not.toContain('evil.test');
});
