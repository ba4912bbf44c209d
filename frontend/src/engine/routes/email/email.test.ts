// @vitest-environment jsdom
import PostalMime from 'postal-mime';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { buildMsg } from '../../../../scripts/msgFixture.mjs';
import { resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake } from '../../testSupport';
import type { FileResult, RouteContext } from '../../types';
import { embedInlineImages, emailToHtmlFragment, sanitiseEmailHtml } from './fragment';
import { parseEmail, type EmailMessage } from './parse';
import { emailRoute, readEmailRenderOptions } from './route';
import { buildEmlText, emailText } from './writeEml';
import { engineSource } from '../../types';

const crlf = (lines: string[]) => lines.join('\r\n');
const bytes = (text: string) => new TextEncoder().encode(text);
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64');

const multipart = crlf([
  'From: =?UTF-8?B?w4lsaXNl?= <elise@example.org>',
  'To: Bob <bob@example.org>, carol@example.org',
  'Cc: "Doe, John" <john@example.org>',
  'Subject: =?ISO-8859-1?Q?Caf=E9_r=E9union?=',
  'Date: Tue, 1 Dec 2026 10:00:00 +0000',
  'MIME-Version: 1.0',
  'Content-Type: multipart/mixed; boundary="outer"',
  '',
  '--outer',
  'Content-Type: multipart/alternative; boundary="inner"',
  '',
  '--inner',
  'Content-Type: text/plain; charset=iso-8859-1',
  'Content-Transfer-Encoding: quoted-printable',
  '',
  'Caf=E9 at ten, a long line that is wrapped by the encoder so it continues =',
  'here.',
  '--inner',
  'Content-Type: text/html; charset=utf-8',
  'Content-Transfer-Encoding: base64',
  '',
  Buffer.from('<p>Logo: <img src="CID:logo@x"> and <img src="cid:logo@x"></p>').toString('base64'),
  '--inner--',
  '--outer',
  'Content-Type: image/png; name="logo.png"',
  'Content-Transfer-Encoding: base64',
  'Content-ID: <logo@x>',
  'Content-Disposition: inline; filename="logo.png"',
  '',
  PNG.toString('base64'),
  '--outer',
  'Content-Type: application/octet-stream; name="data.bin"',
  'Content-Transfer-Encoding: base64',
  'Content-Disposition: attachment; filename="data.bin"',
  '',
  Buffer.from([0, 1, 2, 255]).toString('base64'),
  '--outer--',
  '',
]);

describe('reading messages', () => {
  it('reads a multipart message with encodings, a non-UTF-8 charset and attachments', async () => {
    const m = await parseEmail('note.eml', bytes(multipart));
    expect(m.subject).toBe('Café réunion');
    expect(m.from).toEqual({ name: 'Élise', address: 'elise@example.org' });
    expect(m.to).toEqual([
      { name: 'Bob', address: 'bob@example.org' },
      { name: '', address: 'carol@example.org' },
    ]);
    expect(m.cc).toEqual([{ name: 'Doe, John', address: 'john@example.org' }]);
    expect(m.text?.trim()).toBe('Café at ten, a long line that is wrapped by the encoder so it continues here.');
    expect(m.attachments.map((a) => [a.filename, a.mimeType, a.contentDisposition, [...a.content.slice(0, 4)]])).toEqual([
      ['logo.png', 'image/png', 'inline', [...PNG.subarray(0, 4)]],
      ['data.bin', 'application/octet-stream', 'attachment', [0, 1, 2, 255]],
    ]);
  });

  it('embeds an inline image for every cid reference in any letter case', async () => {
    const log: string[] = [];
    const html = embedInlineImages(await parseEmail('note.eml', bytes(multipart)), (l) => log.push(l));
    expect(html.match(/src="data:image\/png;base64,/g)).toHaveLength(2);
    expect(html).not.toMatch(/cid:/i);
    expect(log).toContain('Replacing 2 occurrences of cid:logo@x');
    expect(log).toContain('Attachment 2: data.bin, mimeType: application/octet-stream, contentId: (none)');
    expect(log.at(-1)).toBe('Embedded 1 inline image attachment(s)');
  });

  it('leaves out an inline SVG that declares entities', async () => {
    const laughs = '<!DOCTYPE svg [<!ENTITY a "ha"><!ENTITY b "&a;&a;">]><svg xmlns="http://www.w3.org/2000/svg"><text>&b;</text></svg>';
    const eml = crlf([
      'From: a@example.org',
      'Subject: laughs',
      'MIME-Version: 1.0',
      'Content-Type: multipart/related; boundary="b"',
      '',
      '--b',
      'Content-Type: text/html; charset=utf-8',
      '',
      '<p><img src="cid:pic@x"></p>',
      '--b',
      'Content-Type: image/svg+xml; name="pic.svg"',
      'Content-Transfer-Encoding: base64',
      'Content-ID: <pic@x>',
      '',
      Buffer.from(laughs).toString('base64'),
      '--b--',
      '',
    ]);
    const log: string[] = [];
    const html = embedInlineImages(await parseEmail('laughs.eml', bytes(eml)), (l) => log.push(l));
    expect(html).not.toMatch(/data:image\/svg/);
    expect(log).toContain('Attachment 1 is an SVG that declares XML entities: not embedded');
  });

  it('refuses other files', async () => {
    await expect(parseEmail('note.txt', bytes('x'))).rejects.toThrow('Unsupported email format. Expected .eml or .msg file.');
  });

  it('reads an Outlook message: recipients by type, date, attachments, plain body as escaped pre', async () => {
    const msg = buildMsg({
      subject: 'Quarterly <numbers>',
      senderName: 'Ann',
      senderEmail: 'ann@example.org',
      body: 'Total: 3 < 4',
      date: new Date(Date.UTC(2026, 11, 1, 9, 30)),
      recipients: [
        { name: 'Bob', email: 'bob@example.org', type: 'to' },
        { name: 'Cy', email: 'cy@example.org', type: 'cc' },
      ],
      attachments: [{ name: 'chart.png', mime: 'image/png', data: PNG, contentId: 'chart1' }],
    });
    const m = await parseEmail('q.msg', new Uint8Array(msg));
    expect(m).toMatchObject({
      subject: 'Quarterly <numbers>',
      from: { name: 'Ann', address: 'ann@example.org' },
      to: [{ name: 'Bob', address: 'bob@example.org' }],
      cc: [{ name: 'Cy', address: 'cy@example.org' }],
      text: 'Total: 3 < 4',
      html: '<pre>Total: 3 &lt; 4</pre>',
    });
    expect(new Date(m.date).toISOString()).toBe('2026-12-01T09:30:00.000Z');
    expect(m.attachments).toHaveLength(1);
    expect(m.attachments[0]).toMatchObject({ filename: 'chart.png', mimeType: 'image/png', contentId: 'chart1', contentDisposition: 'inline' });
    expect(Buffer.from(m.attachments[0]!.content).equals(PNG)).toBe(true);
  });

  it('a damaged Outlook message ends with one sentence', async () => {
    const sound = new Uint8Array(
      buildMsg({ subject: 's', attachments: [{ name: 'a.bin', mime: 'application/octet-stream', data: Buffer.from([1]) }] }),
    );
    for (const damaged of [sound.slice(0, sound.length >> 1), sound.slice(0, 700), new Uint8Array(4096).fill(0xd0)])
      await expect(parseEmail('damaged.msg', damaged)).rejects.toThrow('This Outlook message is damaged and cannot be read.');
  });

  it.each([
    [0, 'Note: This MSG file has no readable body content. '],
    [1, 'Note: This MSG file has no readable body content. The email contains 1 attachment(s).'],
  ])('an Outlook message without a body and %d attachments shows the notice', async (count, text) => {
    const attachments = count ? [{ name: 'a.bin', mime: 'application/octet-stream', data: Buffer.from([1]) }] : [];
    const m = await parseEmail('empty.msg', new Uint8Array(buildMsg({ subject: 's', attachments })));
    expect(m.text).toBe(text);
    expect(m.html).toContain('<strong>Note:</strong> This MSG file has no readable body content.');
    expect(m.html?.includes(`contains ${count} attachment(s) that may contain the message content`)).toBe(count > 0);
  });
});

describe('hostile message HTML', () => {
  const hostile = [
    '<html><head><meta http-equiv="refresh" content="0;url=http://127.0.0.1:9/r"><base href="http://127.0.0.1:9/">',
    '<link rel="stylesheet" href="http://127.0.0.1:9/s.css"><style>@import url(http://127.0.0.1:9/i.css); p{background:url("http://127.0.0.1:9/b.png")}',
    '@font-face{font-family:x;src:url(http://127.0.0.1:9/f.woff)}</style><script>window.hit=1</script></head>',
    '<body onload="window.hit=2"><p>Hello</p><img src="x" onerror="window.hit=3"><img src="http://127.0.0.1:9/p.png" srcset="http://127.0.0.1:9/q.png 2x">',
    '<a href="javascript:window.hit=4">click</a><a href="https://example.org/">site</a><svg><image href="http://127.0.0.1:9/s.png"/><script>window.hit=5</script></svg>',
    '<svg onload="window.hit=6"></svg><iframe src="http://127.0.0.1:9/f"></iframe><object data="http://127.0.0.1:9/o"></object>',
    '<form action="http://127.0.0.1:9/"><input name=a></form><div style="background-image:url(http://127.0.0.1:9/d.png)">d</div>',
    '<img src="data:image/png;base64,AAAA"><table background="http://127.0.0.1:9/t.png"><tr><td>t</td></tr></table></body></html>',
  ].join('');

  it('keeps text, links and data pictures, and drops every script, handler and remote reference', () => {
    const message: EmailMessage = { subject: 'x', from: undefined, to: [], cc: [], date: '', html: hostile, attachments: [] };
    const html = emailToHtmlFragment(message);
    for (const gone of [
      /<script/i,
      /\bon\w+=/i,
      /javascript:/i,
      /127\.0\.0\.1:9\/(?!p\.png)/,
      /<image href/,
      /<(?:iframe|object|form|input|meta|base|link)\b/i,
      /@import/i,
      /srcset/i,
    ]) {
      expect(html).not.toMatch(gone);
    }
    // The one web picture is kept aside for an explicit download, without a source of its own.
    expect(html).toContain('<img data-remote-src="http://127.0.0.1:9/p.png">');
    expect(html).toContain('<a href="https://example.org/" rel="noreferrer noopener">site</a>');
    expect(html).toContain('src="data:image/png;base64,AAAA"');
    expect(html).toContain('<p>Hello</p>');
    expect(html).toContain('p{background:none}');
  });

  it.each([
    ['a style element, first letter escaped', '<style>b{background:\\75rl(http://127.0.0.1:9/a.png)}</style><b>b</b>'],
    ['a style element, second letter escaped', '<style>b{background:u\\72l(http://127.0.0.1:9/a.png)}</style><b>b</b>'],
    ['a style attribute', '<div style="background-image:\\75rl(http://127.0.0.1:9/a.png)">d</div>'],
    ['a custom property', '<style>:root{--p:\\75rl(http://127.0.0.1:9/a.png)}p{background:var(--p)}</style><p>p</p>'],
    ['a list marker', '<ul style="list-style-image:u\\72l(http://127.0.0.1:9/a.png)"><li>l</li></ul>'],
    ['a picture set', '<div style="background-image:image-set(\'http://127.0.0.1:9/a.png\' 1x)">d</div>'],
    ['an escaped import', '<style>@\\69mport url(http://127.0.0.1:9/i.css);</style>'],
    ['an SVG filter attribute', '<svg><rect width="9" height="9" filter="u\\72l(http://127.0.0.1:9/f.svg#f)"/></svg>'],
  ])('drops a web address spelled with escapes in %s', (_, html) => {
    expect(sanitiseEmailHtml(html)).not.toContain('127.0.0.1');
  });

  it('keeps the styles of a whole document’s head', () => {
    expect(sanitiseEmailHtml('<style>b{color:red}</style><b onclick="x()">b</b>')).toBe('<style>b{color:red}</style><b>b</b>');
  });

  it('escapes header texts and shows a date that does not read as written', () => {
    const html = emailToHtmlFragment({
      subject: '<img src=x onerror=alert(1)>',
      from: { name: 'A "B"', address: 'a@x' },
      to: [],
      cc: [],
      date: 'sometime soon',
      text: '<b>not bold</b>',
      attachments: [],
    });
    expect(html).toContain('<h2>&lt;img src=x onerror=alert(1)&gt;</h2>');
    expect(html).toContain('<span>A &quot;B&quot;</span>');
    expect(html).toContain('sometime soon');
    expect(html).toContain('<pre>&lt;b&gt;not bold&lt;/b&gt;</pre>');
  });
});

describe('megabyte headers', () => {
  const long = 'word '.repeat(200_000);
  const message: EmailMessage = {
    subject: long,
    from: { name: long, address: 'a@x' },
    to: Array.from({ length: 5000 }, (_, i) => ({ name: `Reader ${i}`, address: `r${i}@example.org` })),
    cc: [],
    date: long,
    text: 'Body',
    attachments: [],
  };

  it('a drawn page shows each header value cut with an ellipsis, whole characters kept', () => {
    const html = emailToHtmlFragment(message, 998);
    expect(html.length).toBeLessThan(20_000);
    expect(html).toContain(`<h2>${long.slice(0, 998)}…</h2>`);
    expect(html).toContain(`<span>${long.slice(0, 998)}…</span>`);
    expect(html).toMatch(/Reader 1\b[\s\S]*; …<\/div>/);
    expect(html).not.toContain('Reader 999');
    expect(emailToHtmlFragment({ ...message, subject: `${'a'.repeat(997)}😀b` }, 998)).toContain(`<h2>${'a'.repeat(997)}…</h2>`);
    expect(emailToHtmlFragment({ ...message, subject: 'a'.repeat(998) }, 998)).toContain(`<h2>${'a'.repeat(998)}</h2>`);
  });

  it('the text, HTML and MIME outputs keep every header whole', () => {
    expect(emailText(message)).toContain(`Subject: ${long}\n`);
    expect(emailToHtmlFragment(message)).toContain(`<h2>${long}</h2>`);
    expect(emailToHtmlFragment(message)).toContain('Reader 4999');
    expect(buildEmlText(message, 'w')).toContain(`Subject: ${long.trim()}\r\n`);
  });
});

describe('writing messages', () => {
  const message: EmailMessage = {
    subject: 'Plain subject',
    from: { name: 'Doe, John', address: 'john@example.org' },
    to: [{ name: 'Zoë', address: 'zoe@example.org' }],
    cc: [],
    date: 'Tue, 01 Dec 2026 09:30:00 GMT',
    text: 'x'.repeat(200),
    attachments: [],
  };

  it('writes multipart/alternative without attachments, plain ASCII headers and 76-character lines', async () => {
    const eml = buildEmlText(message, 'a b!c');
    expect(eml).toContain('Content-Type: multipart/alternative; boundary="VXL-ALT-abc"');
    expect(eml).toContain('\r\nSubject: Plain subject\r\n');
    expect(eml).toContain('From: "Doe, John" <john@example.org>');
    expect(eml).toContain('To: =?UTF-8?B?Wm/Dqw==?= <zoe@example.org>');
    expect(Math.max(...eml.split('\r\n').map((l) => l.length))).toBeLessThanOrEqual(76);
    const back = await PostalMime.parse(eml);
    expect(back.from).toEqual({ name: 'Doe, John', address: 'john@example.org' });
    expect(back.to).toEqual([{ name: 'Zoë', address: 'zoe@example.org' }]);
    expect(back.text).toBe(message.text);
    expect(back.html).toBe(`<pre>${message.text}</pre>`);
  });

  it('writes multipart/mixed with attachments that read back byte for byte', async () => {
    const eml = buildEmlText(
      {
        ...message,
        subject: 'Grüße',
        attachments: [
          { filename: 'a"b\\c\r\n.png', mimeType: 'image/png', content: new Uint8Array(PNG), contentId: '<pic>', contentDisposition: 'inline' },
          { filename: '', mimeType: 'text/plain; x="y"', content: new Uint8Array([9, 8, 7]), contentDisposition: 'attachment' },
        ],
      },
      'msg-export',
    );
    expect(eml).toContain('Subject: =?UTF-8?B?R3LDvMOfZQ==?=');
    expect(eml).toContain('Content-Type: multipart/mixed; boundary="VXL-MIXED-msg-export"');
    expect(eml).toContain('Content-Type: image/png; name="a_b_c .png"');
    expect(eml).toContain('Content-ID: <pic>');
    expect(eml).toContain('Content-Type: application/octet-stream; name="attachment.bin"');
    const back = await PostalMime.parse(eml, { attachmentEncoding: 'arraybuffer' });
    expect(back.subject).toBe('Grüße');
    expect(back.attachments.map((a) => [a.filename, a.disposition, a.contentId, Buffer.from(a.content as ArrayBuffer).toString('hex')])).toEqual([
      ['a_b_c .png', 'inline', '<pic>', PNG.toString('hex')],
      ['attachment.bin', 'attachment', undefined, '090807'],
    ]);
  });

  it('refuses attachment content that is not bytes', () => {
    const bad = { ...message, attachments: [{ filename: 'x', mimeType: 'a/b', content: 'text' as never, contentDisposition: 'attachment' }] };
    expect(() => buildEmlText(bad, 'w')).toThrow('Email attachment has no readable byte content');
  });

  it('writes the text output with its headers and body', () => {
    expect(emailText({ ...message, date: '' })).toBe(
      'Subject: Plain subject\nFrom: Doe, John <john@example.org>\nTo: Zoë <zoe@example.org>\n\n---\n\n' + message.text,
    );
  });
});

describe('render options', () => {
  it.each([
    [[], { downloadImages: false, width: 800, scale: 2 }],
    [['--downloadImages'], { downloadImages: true, width: 800, scale: 2 }],
    [['-downloadImages', '-width', '1000'], { downloadImages: true, width: 1000, scale: 2 }],
    [['-downloadImages=off'], { downloadImages: false, width: 800, scale: 2 }],
    [['--downloadImages', 'NO', '--scale', '3'], { downloadImages: false, width: 800, scale: 3 }],
    [['-downloadImages', 'yes', '-width=2000', '-scale=0'], { downloadImages: true, width: 800, scale: 2 }],
    [['-width', '399', '-scale', '4'], { downloadImages: false, width: 800, scale: 4 }],
  ])('%j reads as %j', (args, options) => {
    expect(readEmailRenderOptions(args)).toEqual(options);
  });
});

describe('the e-mail route', () => {
  let fake: EngineFake;
  beforeEach(() => (fake = new EngineFake()));
  afterEach(() => {
    resetConversionSlotForTests();
    fake.uninstall();
  });

  const run = (name: string, target: TargetFormat, content: Uint8Array) => {
    const path = `/home/u/${name}`;
    fake.disk.set(path, content);
    const context: RouteContext = {
      file: engineSource({ name, path }),
      target,
      ffmpegOptions: {},
      onLog: () => {},
      args: [],
      local: true,
      isStep: false,
    };
    return emailRoute(context);
  };
  const text = (result: FileResult) => new TextDecoder().decode(fake.read(result.tempFilePath));
  const msg = buildMsg({
    subject: 'Hi',
    senderName: 'Ann',
    senderEmail: 'ann@example.org',
    body: 'Body text',
    recipients: [{ name: 'Bob', email: 'bob@example.org', type: 'to' }],
  });

  it('writes an Outlook message as text and as MIME', async () => {
    const txt = await run('hi.msg', 'txt', new Uint8Array(msg));
    expect(txt.filename).toBe('hi.txt');
    expect(text(txt)).toBe('Subject: Hi\nFrom: Ann <ann@example.org>\nTo: Bob <bob@example.org>\n\n---\n\nBody text');
    const eml = await run('hi.MSG', 'eml', new Uint8Array(msg));
    expect(eml.filename).toBe('hi.eml');
    expect((await PostalMime.parse(text(eml))).text).toBe('Body text');
  });

  it('writes an HTML-only message as text from the words of its HTML body', async () => {
    const page = [
      '<html><head><title>T</title><style>p { color: red }</style></head><body>',
      '<h1>Offer</h1><p>Dear  Ann,<br>the <b>new</b>\r\nplan:</p><ul><li>one</li><li>two &amp; more</li></ul>',
      '<table><tr><td>A</td><td>B</td></tr></table><script>x()</script><img src="cid:p" alt="Logo"></body></html>',
    ];
    const made = await run('offer.eml', 'txt', bytes(crlf(['Subject: Offer', 'Content-Type: text/html; charset=utf-8', '', ...page])));
    expect(text(made)).toBe('Subject: Offer\n\n---\n\nOffer\n\nDear Ann,\nthe new plan:\n\n- one\n- two & more\nA B\nLogo');
  });

  it('writes a sanitised HTML page and refuses EML to MSG', async () => {
    const html = await run(
      'x.eml',
      'html',
      bytes(crlf(['Subject: <x>', 'Content-Type: text/html', '', '<p onclick="a()">hi</p><script>b()</script>'])),
    );
    expect(text(html)).toContain('<title>&lt;x&gt;</title>');
    expect(text(html)).toMatch(/<div class="email-body"><p>hi<\/p>\s*<\/div>/);
    await expect(run('x.eml', 'msg', bytes('x'))).rejects.toThrow('EML to MSG conversion is not fully supported in the browser.');
  });
});
