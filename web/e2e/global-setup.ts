import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    serviceOrigin: string;
  }
}

const READY = /listening on (http:\/\/127\.0\.0\.1:\d+)/;

/** Starts the real service on a temporary database, serving the built web client. */
export default async function setup(project: TestProject) {
  const binary = process.env.QUILLET_SERVICE_BIN;
  if (!binary || !existsSync(binary)) {
    throw new Error(
      `QUILLET_SERVICE_BIN must name the built service binary (got ${binary ?? 'nothing'})`,
    );
  }
  const webRoot = resolve(import.meta.dirname, '..', 'dist');
  if (!existsSync(join(webRoot, 'app.html')))
    throw new Error('Build the web client first: npm run build');
  const port = process.env.QUILLET_TEST_PORT || '18765';
  const dir = mkdtempSync(join(tmpdir(), 'quillet-e2e-'));
  const child: ChildProcess = spawn(
    binary,
    [
      '--listen',
      `127.0.0.1:${port}`,
      '--db',
      join(dir, 'service.db'),
      '--web-root',
      webRoot,
      '--seed',
      'demo',
      '--simulated-sign-in',
      // Every test signs in from this one address; the per-address limit has its own tests.
      '--sign-in-rate',
      '10000',
      '--quiet',
    ],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  const origin = await new Promise<string>((resolveReady, reject) => {
    const timer = setTimeout(() => reject(new Error(`service did not start:\n${output}`)), 20_000);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const match = READY.exec(output);
      if (match?.[1]) {
        clearTimeout(timer);
        resolveReady(match[1]);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', onData);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}:\n${output}`));
    });
  });
  project.provide('serviceOrigin', origin);

  return async () => {
    if (child.exitCode === null) {
      const exited = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((done) => setTimeout(done, 5000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    rmSync(dir, { recursive: true, force: true });
  };
}
