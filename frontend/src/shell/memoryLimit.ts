import { call, insideShell } from './invoke';

const CONSERVATIVE_MB = 100;
const ROOMY_MB = 500;

let platformDefault: Promise<number> | null = null;

/**
 * The platform default of the in-memory file limit in MB, computed once per page: 100 where
 * the shell names a platform other than macOS, 500 on macOS and outside the shell, 100 when
 * the platform cannot be read.
 */
export function getDefaultMaxInMemoryFileSizeMB(): Promise<number> {
  if (!platformDefault) {
    platformDefault = !insideShell()
      ? Promise.resolve(ROOMY_MB)
      : call('plugin:os|platform', {}).then(
          (platform) => (platform === 'macos' ? ROOMY_MB : CONSERVATIVE_MB),
          (error) => {
            console.warn('Could not detect platform, using conservative default:', error);
            return CONSERVATIVE_MB;
          },
        );
  }
  return platformDefault;
}

/** Forgets the computed default (tests switch between shell and plain page). */
export function resetMemoryDefaultForTests(): void {
  platformDefault = null;
}
