import { describe, expect, it } from 'vitest';
import { apiErrorFrom, messageFrom } from './errors';

describe('messageFrom', () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each<[string, unknown, string]>([
    ['a non-empty string', 'Nope', 'Nope'],
    ['an empty string', '', 'fb'],
    ['a list, dropping empty parts', ['a', '', 'b'], 'a; b'],
    ['a list of objects', [{ message: 'x' }, { error: 'y' }, 3], 'x; y'],
    ['a list with nothing usable', ['', null], 'fb'],
    ['an object with a message', { message: 'm', error: 'e' }, 'm'],
    ['an object with only an error', { error: 'e' }, 'e'],
    ['any other object as JSON', { field: 1 }, '{"field":1}'],
    ['an object that cannot be serialised', circular, 'fb'],
    ['a number', 42, 'fb'],
    ['null', null, 'fb'],
  ])('uses %s', (_name, value, expected) => {
    expect(messageFrom(value, 'fb')).toBe(expected);
  });
});

describe('apiErrorFrom', () => {
  it.each<[string, unknown, string, string, string | undefined]>([
    ['a list message', { message: ['a', '', 'b'] }, 'Bad Request', 'a; b', undefined],
    [
      'error and message',
      { error: 'NOT_FOUND', message: 'Project not found' },
      '',
      'Project not found',
      'NOT_FOUND',
    ],
    ['only error', { error: 'Bad' }, '', 'Bad', undefined],
    ['an explicit code', { message: 'No', code: 'LOCKED', error: 'E' }, '', 'No', 'LOCKED'],
    [
      'a non-JSON body with status text',
      { error: 'Bad Gateway' },
      'Bad Gateway',
      'Bad Gateway',
      undefined,
    ],
    [
      'a non-JSON body without status text',
      { error: '' },
      '',
      'Request failed (HTTP 500)',
      undefined,
    ],
    ['a list body', ['x'], '  Conflict ', 'Conflict', undefined],
    ['an empty body', null, '', 'Request failed (HTTP 500)', undefined],
    ['a nested object', { message: { detail: 'deep' } }, '', '{"detail":"deep"}', undefined],
  ])('builds the error for %s', (_name, body, statusText, message, code) => {
    const error = apiErrorFrom(500, statusText, body);
    expect(error).toMatchObject({ name: 'ApiError', status: 500, message, code });
    expect(error.details).toBe(body);
  });
});
