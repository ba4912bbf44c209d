import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

// libarchive's worker bundle finds its WebAssembly next to itself, so both are emitted at the
// root of the program's origin under fixed names, straight from the pinned package.
function archiveWorkerAssets(): Plugin {
  const dist = (name: string) => createRequire(import.meta.url).resolve(`libarchive.js/dist/${name}`);
  return {
    name: 'archive-worker-assets',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'libarchive-worker-bundle.js', source: readFileSync(dist('worker-bundle.js')) });
      this.emitFile({ type: 'asset', fileName: 'libarchive.wasm', source: readFileSync(dist('libarchive.wasm')) });
    },
  };
}

// The suites' time scale (cmake/VxlBuild.cmake): CTest hands its factor over; run by hand it is
// at least 2, 16 over the cores when fewer than 8, times VXL_TEST_TIME_SCALE.
const timeFactor =
  Number(process.env.VXL_TEST_TIME_FACTOR) || (Number(process.env.VXL_TEST_TIME_SCALE) || 1) * Math.max(2, 16 / availableParallelism());

// The built files become the program's embedded assets, served from vxl://localhost/.
export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss(), archiveWorkerAssets()],
  // The Outlook message reader's iconv-lite needs Node's Buffer; the web view gets a stand-in.
  resolve: { alias: { 'iconv-lite': fileURLToPath(new URL('./src/engine/routes/email/iconvShim.ts', import.meta.url)) } },
  build: {
    target: 'es2022',
    assetsDir: 'assets',
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    // The entry chunk and its style sheet are named after the entry module, `main`; each
    // translation table, loaded on demand, is named `locale-<language>`.
    rollupOptions: {
      input: { main: 'index.html' },
      output: {
        chunkFileNames: (chunk) => {
          const table = chunk.facadeModuleId?.match(/\/i18n\/locales\/([^/]+)\.json$/);
          return table ? `assets/locale-${table[1]}-[hash].js` : 'assets/[name]-[hash].js';
        },
      },
    },
  },
  worker: { format: 'es' },
  test: {
    environment: 'node',
    // Worker threads instead of child processes, for about 30 % less processor time than forks.
    pool: 'threads',
    // The plain modules' files share each worker's module graph, which spares importing the same
    // modules again for every file (a quarter of the time on two cores). The views' files mock
    // modules and build a DOM, so each of them keeps a fresh worker of its own.
    projects: [
      { extends: true, test: { name: 'logic', include: ['src/**/*.test.ts', 'scripts/**/*.test.ts'], isolate: false } },
      { extends: true, test: { name: 'views', include: ['src/**/*.test.tsx'] } },
    ],
    // Vitest's own defaults (5 s a case, 10 s a hook) on the time scale.
    testTimeout: Math.ceil(5000 * timeFactor),
    hookTimeout: Math.ceil(10000 * timeFactor),
    provide: { timeFactor },
  },
});
