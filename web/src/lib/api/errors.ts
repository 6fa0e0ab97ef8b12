export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly status: number;
  readonly body: unknown;
  readonly code: string | undefined;

  constructor(status: number, message: string, body: unknown, code?: string) {
    super(message);
    this.status = status;
    this.body = body;
    this.code = code;
  }

  get details(): unknown {
    return this.body;
  }
}

/** Turns whatever the service put in `message` or `error` into one line of text. */
export function messageFrom(value: unknown, fallback: string): string {
  if (typeof value === 'string') return value !== '' ? value : fallback;
  if (Array.isArray(value)) {
    const parts = value.map((item) => messageFrom(item, '')).filter((part) => part !== '');
    return parts.length > 0 ? parts.join('; ') : fallback;
  }
  if (typeof value === 'object' && value !== null) {
    const record = value as Record<string, unknown>;
    if (typeof record.message === 'string' && record.message !== '') return record.message;
    if (typeof record.error === 'string' && record.error !== '') return record.error;
    try {
      return JSON.stringify(value) ?? fallback;
    } catch {
      return fallback;
    }
  }
  return fallback;
}

/** Builds the error for a non-success response from its parsed body. */
export function apiErrorFrom(status: number, statusText: string, body: unknown): ApiError {
  const record =
    typeof body === 'object' && body !== null && !Array.isArray(body)
      ? (body as Record<string, unknown>)
      : {};
  const fallback = statusText.trim() || `Request failed (HTTP ${status})`;
  const source =
    record.message !== undefined && record.message !== null ? record.message : record.error;
  const message = messageFrom(source, fallback);
  let code: string | undefined;
  if (typeof record.code === 'string') code = record.code;
  else if (typeof record.error === 'string' && typeof record.message === 'string')
    code = record.error;
  return new ApiError(status, message, body, code);
}

/** The message a page shows: the error's text, else its own fallback. */
export function errorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return fallback;
}
