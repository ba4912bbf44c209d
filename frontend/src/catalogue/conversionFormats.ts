import {
  afconvertFormats,
  audioFormats,
  catalogueVersion,
  comicFormats,
  docFormats,
  emailFormats,
  formatMap,
  iconutilFormats,
  imageFormats,
  inDocs,
  libreOfficeFormats,
  magickFormats,
  outDocs,
  subtitleFormats,
  transparencyAwareFormats,
  videoFormats,
} from './formats';
import { fromToMappings } from './matrix';

/** The one read-only format catalogue that every screen and the engine work from. */
export const conversionFormats = Object.freeze({
  fromToMappings,
  audioFormats,
  videoFormats,
  imageFormats,
  emailFormats,
  comicFormats,
  subtitleFormats,
  docFormats,
  inDocs,
  outDocs,
  formatMap,
  libreOfficeFormats,
  magickFormats,
  transparencyAwareFormats,
  iconutilFormats,
  afconvertFormats,
  version: catalogueVersion,
});

export type ConversionFormats = typeof conversionFormats;
