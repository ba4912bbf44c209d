export interface BundledPackage {
  name: string;
  version: string;
  licence: string;
}
export interface LinkedLibrary {
  name: string;
  licence: string;
}
export const frontendRoot: string;
export const noticePath: string;
export function nativeModules(root?: string): string[];
export function bundledPackages(lock?: unknown): BundledPackage[];
export function linkedLibraries(modules?: string[]): LinkedLibrary[];
export function noticeComponentsText(): string;
