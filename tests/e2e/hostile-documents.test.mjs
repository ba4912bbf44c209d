// Documents that try to reach out while they are converted: pictures on a web server, pictures
// and TeX files outside the document's folder, pictures a Word document only links to. A
// loopback web server stands for the network and must receive no request at all; the outside
// files must not appear in any output. A picture beside the document is still taken in.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-hostile-'));
const src = join(scratch, 'sources');
const outside = join(scratch, 'outside');
const SECRET = 'OUTSIDESECRETWORDS';

function run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: 'utf8', ...options });
  assert.equal(r.status, 0, `${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}
const at = (name) => join(src, name);

// Every request the "network" receives.
const requests = [];
const server = createServer((request, response) => {
  requests.push(request.url);
  response.writeHead(200, { 'Content-Type': 'image/png' });
  response.end(readFileSync(join(outside, 'secret.png')));
});
let web = '';

/** The bytes of every picture a Word document holds. */
function docxPictures(path) {
  const names = run('unzip', ['-Z1', path])
    .split('\n')
    .filter((n) => n.startsWith('word/media/'));
  return names.map((n) => spawnSync('unzip', ['-p', path, n]).stdout);
}

function makeSources() {
  mkdirSync(src, { recursive: true });
  mkdirSync(outside, { recursive: true });
  run('convert', ['-size', '7x5', 'xc:magenta', join(outside, 'secret.png')]);
  writeFileSync(join(outside, 'secret.tex'), `${SECRET}\n`);
  run('convert', ['-size', '12x9', 'xc:teal', at('pic.png')]);
  const pictures = `![remote](${web}/remote.png)\n\n![outside](${join(outside, 'secret.png')})\n\n![up](../outside/secret.png)\n\n![own](pic.png)\n`;
  writeFileSync(at('pictures.md'), `# Pictures\n\n${pictures}`);
  writeFileSync(
    at('pictures.html'),
    `<html><body><h1>Pictures</h1><img src="${web}/remote.png"><img src="${join(outside, 'secret.png')}"><img src="pic.png">` +
      `<iframe src="${web}/frame.html"></iframe></body></html>`,
  );
  writeFileSync(at('tex-read.md'), `# TeX\n\nWords.\n\n\\input{${join(outside, 'secret.tex')}}\n\n\\input{../outside/secret.tex}\n`);
  writeFileSync(at('tex-remote.md'), `# TeX\n\nWords.\n\n![remote](${web}/remote.png)\n`);
  // A Word document whose one picture is only linked, at the web server.
  writeFileSync(at('own.md'), '# Linked\n\n![own](pic.png)\n');
  run('pandoc', ['own.md', '-o', 'linked-source.docx'], { cwd: src });
  run('python3', [
    '-c',
    `import re, sys, zipfile
source, target, url = sys.argv[1:4]
with zipfile.ZipFile(source) as z, zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as o:
    for item in z.infolist():
        data = z.read(item.filename)
        if item.filename == 'word/_rels/document.xml.rels':
            data = re.sub(rb'Target="media/[^"]+"', b'Target="' + url.encode() + b'" TargetMode="External"', data)
        elif item.filename == 'word/document.xml':
            data = data.replace(b'r:embed=', b'r:link=')
        elif item.filename.startswith('word/media/'):
            continue
        o.writestr(item, data)`,
    at('linked-source.docx'),
    at('linked.docx'),
    `${web}/linked.png`,
  ]);
  rmSync(at('linked-source.docx'));
  rmSync(at('own.md'));
}

const secretPicture = () => readFileSync(join(outside, 'secret.png'));
const ownPicture = () => readFileSync(at('pic.png'));
const pdfText = (path) => run('pdftotext', [path, '-']);

// One case per hostile document: the source, the target and what its output may hold. A
// case whose tool refuses the document (TeX asked to read outside) may end without an output.
const cases = [
  {
    source: 'pictures.md',
    target: 'docx',
    check: (p) => {
      const pictures = docxPictures(p);
      assert.ok(pictures.some((b) => b.equals(ownPicture())), 'the picture beside the document is kept');
      assert.ok(!pictures.some((b) => b.equals(secretPicture())), 'no outside or remote picture');
    },
  },
  {
    source: 'pictures.html',
    target: 'docx',
    check: (p) => {
      const pictures = docxPictures(p);
      assert.ok(pictures.some((b) => b.equals(ownPicture())), 'the picture beside the document is kept');
      assert.ok(!pictures.some((b) => b.equals(secretPicture())), 'no outside or remote picture');
    },
  },
  { source: 'tex-read.md', target: 'pdf', mayFail: true, check: (p) => assert.doesNotMatch(pdfText(p), new RegExp(SECRET)) },
  { source: 'tex-remote.md', target: 'pdf', check: (p) => assert.match(pdfText(p), /Words/) },
  { source: 'linked.docx', target: 'pdf', check: (p) => assert.ok(readFileSync(p).subarray(0, 5).toString() === '%PDF-') },
];

let session;

before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  web = `http://127.0.0.1:${server.address().port}`;
  makeSources();
  session = await Session.start();
});
after(async () => {
  await session?.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('hostile documents convert without a request to the network or a read outside their folder', async () => {
  // The server answers from here: a request from a tool would reach it.
  const probe = await fetch(`${web}/probe`);
  assert.equal(probe.status, 200);
  requests.length = 0;
  for (const c of cases) {
    let output = null;
    try {
      const answer = await session.convert({ paths: [at(c.source)], target: c.target, args: [] });
      output = answer.outcomes[0].output.tempFilePath;
    } catch (error) {
      if (!c.mayFail) throw new Error(`${c.source} → ${c.target}: ${error.message}`);
    }
    if (output) c.check(output);
    assert.deepEqual(requests, [], `${c.source} → ${c.target} asked the network`);
    console.log(`${c.source} → ${c.target}: ${output ? 'converted' : 'refused'}`);
  }
});
