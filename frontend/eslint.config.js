// Lint rules for the front end: ESLint's and typescript-eslint's recommended rules and the
// React hooks rules (the rules of hooks and the effect dependency check; the compiler-oriented
// rules of the plugin's newer presets are left out: they flag ref and state patterns the views
// rely on deliberately). Types are checked by `tsc` (npm run typecheck), so no rule here needs
// type information and a lint run stays quick.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    plugins: { 'react-hooks': reactHooks },
    rules: { 'react-hooks/rules-of-hooks': 'error', 'react-hooks/exhaustive-deps': 'warn' },
  },
  {
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      // A leading underscore marks a value left out on purpose (`const { url: _url, ...rest }`).
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' },
      ],
    },
  },
  {
    // Build scripts and configuration run under Node.
    files: ['scripts/**', 'vite.config.ts'],
    languageOptions: { globals: { ...globals.node } },
  },
);
