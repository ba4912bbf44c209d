// The editor's modes: cropping, trimming, or neither (compression).
export type EditMode = 'crop' | 'trim' | null;
