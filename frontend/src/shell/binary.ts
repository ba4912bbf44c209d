import { BINARY_KEY_HEADER, BINARY_OPERATIONS, binaryUrl, type BinaryOperation, type OperationArgs } from './api';
import { OUTSIDE_SHELL } from './invoke';
import { nativeBridge } from './native';

function split(operation: BinaryOperation): [string, string] {
  const [component = '', name = ''] = operation.slice('plugin:'.length).split('|');
  return [component, name];
}

async function send(operation: BinaryOperation, args: object, body?: Uint8Array): Promise<Response> {
  const bridge = nativeBridge();
  if (!bridge) throw OUTSIDE_SHELL;
  const [component, name] = split(operation);
  let response: Response;
  try {
    response = await fetch(binaryUrl(component, name, args), {
      method: BINARY_OPERATIONS[operation],
      headers: {
        [BINARY_KEY_HEADER]: bridge.invokeKey ?? '',
        ...(body ? { 'Content-Type': 'application/octet-stream' } : {}),
      },
      body: body as BodyInit | undefined,
    });
  } catch (error) {
    throw `Command ${operation} could not reach the shell: ${error instanceof Error ? error.message : String(error)}`;
  }
  // Failures come back as the one sentence the operation produced, like a rejected invoke.
  if (!response.ok) throw (await response.text()) || `Command ${operation} failed with status ${response.status}`;
  // Only the channel answers with raw bytes; anything else (the asset scheme's page fallback)
  // means the operation never ran.
  const type = response.headers.get('Content-Type') ?? '';
  if (response.status !== 200 || !type.toLowerCase().startsWith('application/octet-stream')) {
    throw `Command ${operation} was not answered by the shell`;
  }
  return response;
}

/** Reads bytes from a binary-channel operation. */
export async function readBinary<K extends 'plugin:fs|read_file' | 'plugin:http|fetch_read_body'>(
  operation: K,
  args: OperationArgs<K>,
): Promise<Uint8Array> {
  const response = await send(operation, args);
  return new Uint8Array(await response.arrayBuffer());
}

/** Sends bytes to a binary-channel operation. */
export async function writeBinary(operation: 'plugin:fs|write_file', args: OperationArgs<'plugin:fs|write_file'>, bytes: Uint8Array): Promise<void> {
  await send(operation, args, bytes);
}
