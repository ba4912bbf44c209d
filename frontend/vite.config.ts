import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

// The built files become the program's embedded assets, served from vxl://localhost/.
export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  // The Outlook message reader's iconv-lite needs Node's Buffer; the web view gets a stand-in.
  resolve: { alias: { 'iconv-lite': fileURLToPath(new URL('./src/engine/routes/email/iconvShim.ts', import.meta.url)) } },
  build: {
    target: 'es2022',
    assetsDir: 'assets',
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    // The entry chunk and its style sheet are named after the entry module, `main`.
    rollupOptions: { input: { main: 'index.html' } },
  },
  worker: { format: 'es' },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'scripts/**/*.test.ts'],
    environment: 'node',
  },
});
