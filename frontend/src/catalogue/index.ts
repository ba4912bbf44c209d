// The format catalogue: which formats exist, which direct conversions the system offers, and
// the popular targets that rank the format picker.
export * from './types';
export * from './formats';
export { fromToMappings } from './matrix';
export { conversionFormats, type ConversionFormats } from './conversionFormats';
export { formatCategory, type FormatCategory } from './category';
export { popularTargetsByCategory, popularTargetsByFormat, formatAliases } from './popular';
export * from './recommend';
export { displayName, displayText } from './formatNames';
