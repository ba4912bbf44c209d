export interface BundledPackage {
  name: string;
  version: string;
  licence: string;
  copyright: string[];
}
export interface LinkedLibrary {
  name: string;
  licence: string;
  copyright: string[];
}
export const frontendRoot: string;
export const noticePath: string;
export const NOTICE_LICENCES: RegExp;
export function copyrightLine(raw: string): string | null;
export function debianCopyright(text: string): string[];
export function nativeModules(root?: string): string[];
export function bundledPackages(lock?: unknown): BundledPackage[];
export function linkedLibraries(modules?: string[]): LinkedLibrary[];
export function noticeComponentsText(): string;
