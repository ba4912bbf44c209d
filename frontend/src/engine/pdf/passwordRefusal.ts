// Whether a PDF opens only with a password: pdf.js refuses such a file before it reads a page,
// which tools that give up on any unreadable file (LibreOffice, the compressor) cannot tell.
import { failureText, isCancellation } from '../errors';
import { openPdfDocument } from './pdfjs';

/** pdf.js's refusal ("No password given") when the PDF needs a password to open, else null. */
export async function passwordRefusal(bytes: Uint8Array): Promise<Error | null> {
  try {
    await openPdfDocument(bytes.slice(), async () => undefined);
    return null;
  } catch (error) {
    if (isCancellation(error)) throw error;
    if ((error as { name?: unknown } | null)?.name !== 'PasswordException') return null;
    return error instanceof Error ? error : new Error(failureText(error));
  }
}
