import { spawnSync } from 'node:child_process';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { targetFormat } from '../../../catalogue/targetFormat';
import { resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake } from '../../testSupport';
import type { FileResult, RouteContext } from '../../types';
import { decodeSubtitleText, parseSubtitles, parseTimestamp, type SubtitleCue } from './parse';
import { convertSubtitles } from './route';
import { assColour } from './styles';
import { writeTranscript } from './transcript';
import { writeSubtitles } from './write';
import { engineSource } from '../../types';

const plain = (cues: SubtitleCue[]) => cues.map(({ start, end, text }) => ({ start, end, text }));
const pandoc = spawnSync('pandoc', ['--version']).status === 0;
const styled = (text: string, format: string) => parseSubtitles(text, format, { preserveStyles: true });

describe('timestamps', () => {
  it.each([
    ['00:01.500', 'vtt', 1500],
    ['01:02:03,004', 'srt', 3_723_004],
    ['0:00:01.5', 'ass', 1500],
    ['0:00:01.50', 'ass', 1500],
    ['0:00:01.05', 'ssa', 1050],
    ['123:00:00.000', 'sbv', 442_800_000],
  ])('%s in %s is %d ms', (time, format, ms) => {
    expect(parseTimestamp(time, format as never)).toBe(ms);
  });

  it.each([
    ['00:01.500', 'srt', 'Invalid subtitle timestamp: 00:01.500'],
    ['00:60:00,000', 'srt', 'Invalid subtitle timestamp: 00:60:00,000'],
    ['00:00:60.000', 'vtt', 'Invalid subtitle timestamp: 00:00:60.000'],
    ['00:00:01.0000', 'vtt', 'Invalid subtitle timestamp: 00:00:01.0000'],
    ['99999999999999999:00:00.000', 'srt', 'Subtitle timestamp is too large'],
  ])('%s in %s fails', (time, format, message) => {
    expect(() => parseTimestamp(time, format as never)).toThrow(message);
  });
});

describe('reading', () => {
  it('reads SRT with a byte-order mark, CRLF, several blank lines and markup', () => {
    const text =
      '\ufeff1\r\n00:00:01,000 --> 00:00:02,500\r\nQ&amp;A <i>now</i><br/>next\r\n\r\n\r\n2\r\n00:00:02,000 --> 00:00:04,000 X1:10\r\n&#x1F600; &bogus; &#xD800;\r\n';
    expect(plain(parseSubtitles(text, 'srt'))).toEqual([
      { start: 1000, end: 2500, text: 'Q&A now\nnext' },
      // overlapping cues stay as they are
      { start: 2000, end: 4000, text: '😀 &bogus; &#xD800;' },
    ]);
  });

  it('reads WebVTT without hours, skipping NOTE, STYLE and REGION blocks and cue ids', () => {
    const text =
      'WEBVTT - a title\n\nNOTE hello\nthere\n\nSTYLE\n::cue { color: red }\n\nREGION\nid:r\n\nintro\n00:01.000 --> 00:02.000 align:start\n<v Bob>Hi <00:01.500>there</v>\n';
    expect(plain(parseSubtitles(text, 'vtt'))).toEqual([{ start: 1000, end: 2000, text: 'Hi there' }]);
  });

  it('reads ASS dialogue by its Format line, keeping commas and turning escapes into text', () => {
    const text = [
      '[Script Info]',
      'Title: x',
      '[Events]',
      'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text',
      'Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Well, well,\\Nwell{\\i0}\\hnow',
    ].join('\n');
    expect(plain(parseSubtitles(text, 'ass'))).toEqual([{ start: 1000, end: 2500, text: 'Well, well,\nwell now' }]);
  });

  it('leaves out an ASS dialogue line without text, as a player shows nothing for it', () => {
    const text = [
      '[Events]',
      'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text',
      'Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One',
    ]
      .concat(['Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,', 'Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\b1} {\\b0}'])
      .concat(['Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,Two'])
      .join('\n');
    for (const preserveStyles of [false, true])
      expect(plain(parseSubtitles(text, 'ass', { preserveStyles }))).toEqual([
        { start: 1000, end: 2000, text: 'One' },
        { start: 4000, end: 5000, text: 'Two' },
      ]);
  });

  it('reads SBV with [br]', () => {
    expect(plain(parseSubtitles('0:00:01.000,0:00:02.000\nOne[BR]Two\n', 'sbv'))).toEqual([{ start: 1000, end: 2000, text: 'One\nTwo' }]);
  });

  it.each([
    ['srt', '1\nno timing\n', 'Invalid subtitle cue: missing timing line'],
    ['srt', '1\n2\n00:00:01,000 --> 00:00:02,000\nx', 'Invalid subtitle cue: missing timing line'],
    ['srt', '1\n00:00:01,000->00:00:02,000 --> \nx', 'Invalid subtitle timing: 00:00:01,000->00:00:02,000 -->'],
    ['srt', '1\n00:00:02,000 --> 00:00:02,000\nx', 'A subtitle cue must end after it starts'],
    ['srt', '1\n00:00:01,000 --> 00:00:02,000\n<i> </i>', 'A subtitle cue has no text'],
    ['srt', '   \n', 'No subtitle cues found'],
    ['vtt', '00:01.000 --> 00:02.000\nx', 'Missing WEBVTT header'],
    ['vtt', 'WEBVTTX\n\n00:01.000 --> 00:02.000\nx', 'Missing WEBVTT header'],
    ['sbv', '0:00:01.000 0:00:02.000\nx', 'Invalid subtitle timing: 0:00:01.000 0:00:02.000'],
    ['ass', '[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x', 'ASS/SSA Events needs a Format line with Start, End and Text last'],
    [
      'ass',
      '[Events]\nFormat: Start, Text, End\nDialogue: 0:00:01.00,x,0:00:02.00',
      'ASS/SSA Events needs a Format line with Start, End and Text last',
    ],
    ['ass', '[Events]\nFormat: Layer, Start, End, Text\nDialogue: 0,0:00:01.00', 'Incomplete ASS/SSA dialogue'],
    ['ass', '[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,{\\i1}\\h', 'No subtitle cues found'],
    [
      'ass',
      '[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,{\\p1}m 0 0 l 10 10',
      'ASS drawing subtitles cannot be converted to text',
    ],
    ['txt', 'x', 'Unsupported subtitle format: txt'],
  ])('%s %j fails', (format, text, message) => {
    expect(() => parseSubtitles(text, format)).toThrow(message);
  });
});

describe('styles', () => {
  it.each([
    ['&H0000FFFF', '#ffff00'],
    ['&HFF0000FF&', '#ff0000'],
    ['&hff', '#ff0000'],
    ['16777215', '#ffffff'],
    ['blue', undefined],
  ])('ASS colour %s is %s', (value, colour) => {
    expect(assColour(value)).toBe(colour);
  });

  it('reads ASS styles and override blocks into runs', () => {
    const text = [
      '[V4+ Styles]',
      'Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic, Underline, StrikeOut',
      'Style: Default,Arial,20,&H00FFFFFF,0,0,0,0',
      'Style: Sign,Comic <Sans>,200,&H000000FF,-1,0,0,0',
      '[Events]',
      'Format: Layer, Start, End, Style, Text',
      'Dialogue: 0,0:00:01.00,0:00:02.00,Sign,A{\\i1\\c&H00FF00&}B{\\rDefault\\fnMono\\fs30\\u1}C{\\c&Hzz&\\fn\\blur2}D',
    ].join('\n');
    const [cue] = styled(text, 'ass');
    expect(cue!.runs).toEqual([
      { text: 'A', style: { bold: true, color: '#ff0000', font: 'Comic Sans', size: 144 } },
      { text: 'B', style: { bold: true, italic: true, color: '#00ff00', font: 'Comic Sans', size: 144 } },
      { text: 'C', style: { underline: true, color: '#ffffff', font: 'Mono', size: 30 } },
      { text: 'D', style: { underline: true, color: '#ff0000', font: 'Comic Sans', size: 30 } },
    ]);
  });

  it('reads SRT and WebVTT tags, classes and nesting into runs', () => {
    const vtt = [
      'WEBVTT',
      '',
      'STYLE',
      '::cue { font-family: "Noto Sans" }',
      '::cue(.loud) { color: #f00; font-weight: 700; font-size: 20px; text-decoration: underline line-through }',
      '',
      '00:01.000 --> 00:02.000',
      'a<c.loud.yellow>b<i>c</c>d &lt;e&gt;',
    ].join('\n');
    expect(styled(vtt, 'vtt')[0]!.runs).toEqual([
      { text: 'a', style: { font: 'Noto Sans' } },
      { text: 'b', style: { bold: true, underline: true, strike: true, color: '#ffff00', font: 'Noto Sans', size: 20 } },
      { text: 'c', style: { bold: true, italic: true, underline: true, strike: true, color: '#ffff00', font: 'Noto Sans', size: 20 } },
      { text: 'd <e>', style: { font: 'Noto Sans' } },
    ]);
    const srt = '1\n00:00:01,000 --> 00:00:02,000\n<font color=red face="Serif" size=\'12\'>r<b>b</font>x</b> 2 < 3';
    expect(styled(srt, 'srt')[0]!.runs).toEqual([
      { text: 'r', style: { color: '#ff0000', font: 'Serif', size: 12 } },
      { text: 'b', style: { bold: true, color: '#ff0000', font: 'Serif', size: 12 } },
      { text: 'x 2 < 3', style: {} },
    ]);
  });
});

const srtSource =
  '1\n00:00:01,000 --> 00:00:01,005\n<b>Hi</b> <i>there</i>\n\n2\n00:00:00,500 --> 00:00:03,000\nQ&A: "x" <u>2</u> <s>y</s> <font color="#00ff00">g</font>\n';

describe('writing', () => {
  it('writes a styled SRT cue to ASS with one full override block per run and a 10 ms floor', () => {
    const out = writeSubtitles(styled(srtSource, 'srt'), 'ass');
    expect(out).toContain(
      'Dialogue: 0,0:00:01.00,0:00:01.01,Default,,0,0,0,,{\\rDefault\\b1\\i0\\u0\\s0}Hi{\\rDefault\\b0\\i0\\u0\\s0} {\\rDefault\\b0\\i1\\u0\\s0}there\n',
    );
    expect(out).toContain('{\\rDefault\\b0\\i0\\u0\\s0\\c&H00FF00&}g');
    expect(out.startsWith('[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n[V4+ Styles]\n')).toBe(true);
    const ssa = writeSubtitles(styled(srtSource, 'srt'), 'ssa');
    expect(ssa).toContain('Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: Marked=0,0:00:01.00,');
  });

  it('keeps tags and escapes in WebVTT, with style classes in order of first use', () => {
    const out = writeSubtitles(styled(srtSource, 'srt'), 'vtt');
    expect(out).toBe(
      [
        'WEBVTT',
        '',
        'STYLE',
        '::cue(.style1) { text-decoration:line-through }',
        '::cue(.style2) { color:#00ff00 }',
        '',
        '00:00:01.000 --> 00:00:01.005',
        '<b>Hi</b> <i>there</i>',
        '',
        '00:00:00.500 --> 00:00:03.000',
        'Q&amp;A: &quot;x&quot; <u>2</u> <c.style1>y</c> <c.style2>g</c>',
        '',
      ].join('\n'),
    );
  });

  it('writes SRT text literally, escaping only what would read back as a tag', () => {
    const cues = styled('1\n00:00:01,000 --> 00:00:02,000\nQ&amp;A "quoted" &lt;b&gt; 2 &lt; 3\n', 'srt');
    expect(writeSubtitles(cues, 'srt')).toBe('1\n00:00:01,000 --> 00:00:02,000\nQ&A "quoted" &lt;b> 2 < 3\n');
    expect(plain(parseSubtitles(writeSubtitles(cues, 'srt'), 'srt'))).toEqual(plain(cues));
  });

  it.each([
    ['ass', '{x}', 'Literal braces or ASS escape sequences cannot be safely exported to ASS/SSA'],
    ['ssa', 'a\\Nb', 'Literal braces or ASS escape sequences cannot be safely exported to ASS/SSA'],
    ['sbv', 'a [Br] b', 'Literal [br] markers cannot be safely exported to SBV'],
    ['docx2', 'x', 'Unsupported subtitle output: docx2'],
  ])('refuses %s text %j', (format, text, message) => {
    expect(() => writeSubtitles([{ start: 0, end: 1000, text }], format)).toThrow(message);
  });

  it('round trips SRT → WebVTT → SRT keeping every cue', () => {
    const first = styled(srtSource, 'srt');
    const back = styled(writeSubtitles(styled(writeSubtitles(first, 'vtt'), 'vtt'), 'srt'), 'srt');
    expect(back).toEqual(first);
  });

  it.each(['srt', 'vtt', 'ass', 'ssa', 'sbv'])('round trips plain multi-line cues through %s', (format) => {
    const cues = [
      { start: 0, end: 1230, text: 'one\ntwo' },
      { start: 1000, end: 3_723_450, text: 'three, four' },
    ];
    expect(plain(parseSubtitles(writeSubtitles(cues, format), format))).toEqual(cues);
  });
});

describe('decoding', () => {
  it.each([
    ['UTF-16 LE', [0xff, 0xfe, 0x68, 0x00, 0xe9, 0x00], 'hé'],
    ['UTF-16 BE', [0xfe, 0xff, 0x00, 0x68, 0x00, 0xe9], 'hé'],
    ['UTF-8', [0x68, 0xc3, 0xa9], 'hé'],
    // UTF-32's little-endian mark begins with UTF-16's.
    ['UTF-32 LE', [0xff, 0xfe, 0, 0, 0x68, 0, 0, 0, 0xe9, 0, 0, 0, 0x00, 0xf6, 0x01, 0], 'hé😀'],
    ['UTF-32 BE', [0, 0, 0xfe, 0xff, 0, 0, 0, 0x68, 0, 0, 0, 0xe9, 0, 0x01, 0xf6, 0x00], 'hé😀'],
  ])('reads %s', (_name, bytes, text) => {
    expect(decodeSubtitleText(new Uint8Array(bytes)).replace(/^\ufeff/, '')).toBe(text);
  });

  it('reads an SRT file in UTF-32 to its cues', () => {
    const text = '\ufeff1\n00:00:01,000 --> 00:00:02,000\nHallo\n';
    const units = new Uint8Array([...text].length * 4);
    [...text].forEach((c, i) => new DataView(units.buffer).setUint32(i * 4, c.codePointAt(0)!, true));
    expect(plain(parseSubtitles(decodeSubtitleText(units), 'srt'))).toEqual([{ start: 1000, end: 2000, text: 'Hallo' }]);
  });

  it.each([
    ['Latin-1', [0x68, 0xe9, 0x0a]],
    ['UTF-32 cut inside a unit', [0xff, 0xfe, 0, 0, 0x68, 0, 0]],
    ['UTF-32 holding a surrogate', [0xff, 0xfe, 0, 0, 0x00, 0xd8, 0, 0]],
    ['UTF-32 past the last code point', [0, 0, 0xfe, 0xff, 0, 0x11, 0, 0]],
  ])('refuses %s', (_name, bytes) => {
    expect(() => decodeSubtitleText(new Uint8Array(bytes))).toThrow(
      'Subtitle text encoding is not supported. Save as UTF-8 or UTF-16 with a byte-order mark.',
    );
  });
});

describe('transcripts', () => {
  const cues = styled('1\n00:00:01,000 --> 00:00:02,000\nSay "hi", <b>#1</b>\n\n2\n01:00:00,000 --> 01:00:01,500\n<i>a</i>\nb\n', 'srt');

  it('writes CSV and TSV with quoted fields and CRLF after every row, with or without times', () => {
    expect(writeTranscript(cues, 'csv', 't', true)[0]!.text).toBe(
      '"Start","End","Text"\r\n"00:00:01.000","00:00:02.000","Say ""hi"", #1"\r\n"01:00:00.000","01:00:01.500","a\nb"\r\n',
    );
    expect(writeTranscript(cues, 'tsv', 't', false)[0]!.text).toBe('"Text"\r\n"Say ""hi"", #1"\r\n"a\nb"\r\n');
  });

  it('writes Markdown with escapes, bold and italic runs and times', () => {
    expect(writeTranscript(cues, 'md', 'My_show', true)[0]!.text).toBe(
      '# My\\_show\n\n**00:00:01.000 – 00:00:02.000**\n\nSay "hi", **\\#1**\n\n**01:00:00.000 – 01:00:01.500**\n\n*a*  \nb\n',
    );
  });

  it('writes HTML with the title and captions escaped', () => {
    const html = writeTranscript(
      styled('1\n00:00:01,000 --> 00:00:02,000\n<font color="white">&lt;script&gt;</font>\n', 'srt'),
      'html',
      '<x>',
      false,
    )[0]!;
    expect(html.filename).toBe('<x>.html');
    expect(html.text).toContain('<title>&lt;x&gt;</title>');
    expect(html.text).toContain('<p class="caption"><span style="color:#172033">&lt;script&gt;</span></p>');
    expect(html.text).not.toContain('class="time"');
  });

  // Pandoc reads the HTML transcript on the way to other documents, and its RST writer drops a
  // space at either end of a span: the blanks between runs stand outside them.
  it.each([
    ['Q&A <i>time</i>', '<span>Q&amp;A</span> <span style="font-style:italic">time</span>', 'Q&A time'],
    ['<i>time</i> for Q&A', '<span style="font-style:italic">time</span> <span>for Q&amp;A</span>', 'time for Q&A'],
    [
      '<b>Bold</b> <i> and</i>  more',
      '<span style="font-weight:700">Bold</span>  <span style="font-style:italic">and</span>  <span>more</span>',
      'Bold and more',
    ],
  ])('%j keeps its spaces between runs', (cue, caption, rst) => {
    const html = writeTranscript(styled(`1\n00:00:01,000 --> 00:00:02,000\n${cue}\n`, 'srt'), 'html', 't', false)[0]!.text;
    expect(html).toContain(`<p class="caption">${caption}</p>`);
    if (!pandoc) return;
    const made = spawnSync('pandoc', ['-f', 'html', '-t', 'rst'], { input: html, encoding: 'utf8' });
    expect(made.stdout).toContain(rst);
  });

  it('writes JSON and plain text', () => {
    expect(JSON.parse(writeTranscript(cues, 'json', 't', true)[0]!.text)[1]).toEqual({ start: '01:00:00.000', end: '01:00:01.500', text: 'a\nb' });
    expect(writeTranscript(cues, 'plain', 't', true)[0]).toEqual({
      text: 'Say "hi", #1\n\na\nb\n',
      filename: 't.plain',
      type: 'text/plain;charset=utf-8',
    });
    expect(() => writeTranscript(cues, 'rtf', 't', true)).toThrow('Unsupported subtitle document format: rtf');
  });
});

describe('the subtitle route', () => {
  let fake: EngineFake;
  beforeEach(() => (fake = new EngineFake()));
  afterEach(() => {
    resetConversionSlotForTests();
    fake.uninstall();
  });

  const run = (name: string, target: string, text: string, args: string[] = []) => {
    const path = `/home/u/${name}`;
    fake.disk.set(path, new TextEncoder().encode(text));
    const log: string[] = [];
    const context: RouteContext = {
      file: engineSource({ name, path }),
      target: targetFormat(target),
      ffmpegOptions: {},
      onLog: (l) => log.push(l),
      args,
      local: true,
      isStep: false,
    };
    return { log, answer: convertSubtitles(context) };
  };

  it('converts ASS to SRT into a converter-owned file', async () => {
    const ass = '[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,{\\b1}Bold{\\b0}, plain\n';
    const { log, answer } = run('show.ass', 'srt', ass);
    const result = (await answer) as FileResult;
    expect(result.filename).toBe('show.srt');
    expect(new TextDecoder().decode(fake.read(result.tempFilePath))).toBe('1\n00:00:01,000 --> 00:00:02,000\n<b>Bold</b>, plain\n');
    expect(log).toContain('Converting 1 subtitle cues from ASS to SRT');
  });

  it('leaves the times out of a transcript when the timestamps switch is false', async () => {
    const { answer } = run('show.vtt', 'csv', 'WEBVTT\n\n00:01.000 --> 00:02.000\nhello\n', ['-subtitle-timestamps', 'false']);
    const result = (await answer) as FileResult;
    expect(new TextDecoder().decode(fake.read(result.tempFilePath))).toBe('"Text"\r\n"hello"\r\n');
  });
});
