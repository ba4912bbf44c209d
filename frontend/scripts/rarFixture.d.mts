export function buildRar5(entries: readonly { name: string; data: Uint8Array }[]): Buffer;
export function buildRar4(entries: readonly { name: string; data: Uint8Array }[]): Buffer;
