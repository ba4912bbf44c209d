import path from 'node:path';
import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, it } from 'vitest';
import { engineWalls, noCircles } from './importRules.mjs';

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser } });
const src = (name: string) => path.join(import.meta.dirname, '..', 'src', name);
const inFile = (name: string, code: string) => ({ filename: src(name), code });
const MAGICK_WAITS = { crossings: [{ from: 'engine/routes/magick/route.ts', to: 'engine/routes/pandoc/route.ts' }] };

tester.run('engine-walls', engineWalls, {
  valid: [
    inFile('engine/routes/magick/route.ts', "import { EngineError } from '../../errors';\nimport { rawFormats } from './args';"),
    inFile('engine/registerRoutes.ts', "import { registerToolRoutes } from './routes';\nimport { registerWebViewRoutes } from './routes/webView';"),
    inFile('engine/registerRoutes.ts', "import { registerFfmpegRoute } from './ffmpeg';"),
    inFile('engine/routes/webView.ts', "const docx = () => import('./pdfDocx/pdfToDocx');"),
    inFile('engine/testing/nodeArchiveWorker.ts', "import { ARCHIVE_WORKER_URL } from '../routes/comic/archiveWorker';"),
    {
      ...inFile('engine/routes/magick/route.ts', "import { pandocLocal } from '../pandoc/route';"),
      options: [MAGICK_WAITS],
    },
    inFile('main-window/saving.ts', "import { saveOutputs } from '../engine/saveOutputs';"),
    inFile('main-window/batch.ts', "import { FFMPEG_REQUIRED } from '../engine/ffmpeg';"),
    inFile('testing/anything.ts', "import { pandocRoute } from '../engine/routes/pandoc/route';"),
  ],
  invalid: [
    ['engine/routes/pdfDocx/readPage.ts', "import { pdfToText } from '../pdfRead/pdfToText';", 'route'],
    ['engine/routes/pandoc/route.ts', "import { registerToolRoutes } from '../index';", 'route'],
    // The FFmpeg route where it is now and where it is going.
    ['engine/ffmpeg/orientation.ts', "import { jpegOrientation } from '../routes/images/imageTypes';", 'route'],
    ['engine/routes/ffmpeg/orientation.ts', "import { jpegOrientation } from '../images/imageTypes';", 'route'],
    ['engine/routes/magick/route.ts', "import { formatFfmpegCommandArguments } from '../../ffmpeg/missingTool';", 'route'],
    ['engine/routes/magick/route.ts', "import { formatFfmpegCommandArguments } from '../ffmpeg/missingTool';", 'route'],
    ['engine/worker/workerOperations.ts', "const read = () => import('../routes/pdfRead/pdf2mdText');", 'core'],
    ['engine/registerRoutes.ts', "import { pandocRoute } from './routes/pandoc/route';", 'core'],
    ['main-window/saving.ts', "import { savePandocBundle } from '../engine/routes/pandoc/bundle';", 'outside'],
    ['quick/worker.ts', "import { registerToolRoutes } from '../engine/routes';", 'outside'],
  ]
    .map(([name, code, messageId]): RuleTester.InvalidTestCase => ({ ...inFile(name!, code!), errors: [{ messageId: messageId! }] }))
    .concat([
      {
        ...inFile('engine/routes/magick/route.ts', "import { rawFormats } from './args';"),
        options: [MAGICK_WAITS],
        errors: [{ messageId: 'listed' }],
      },
    ]),
});

tester.run('no-circles', noCircles, {
  valid: [inFile('engine/codecs/lanczos.ts', "import type { Pixels } from './pixels';")],
  invalid: [
    {
      ...inFile('engine/codecs/pixels.ts', "import { resizeLanczos3 } from './lanczos';"),
      errors: [
        {
          messageId: 'circle',
          data: { to: 'engine/codecs/lanczos.ts', way: 'engine/codecs/pixels.ts → engine/codecs/lanczos.ts → engine/codecs/pixels.ts' },
        },
      ],
    },
    // Round a longer loop, and through a type import.
    { ...inFile('engine/errors.ts', "import type { RouteId } from './registerRoutes';"), errors: [{ messageId: 'circle' }] },
  ],
});
