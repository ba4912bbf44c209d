// The harness's crash evidence: a program that dies by a crash signal fails the next WebDriver
// call and the session's close with the signal and the end of its log; one ended on purpose
// (SIGKILL) does not count as a crash.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { test } from 'node:test';
import { Session, waitFor } from './harness.mjs';

// The program that exit_watch.py started for this session: that process's only child.
function programOf(session) {
  return waitFor('the program', () => {
    for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      try {
        if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[2] !== session.exitFile) continue;
        const children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(' ').filter(Boolean);
        if (children.length === 1) return Number(children[0]);
      } catch {
        /* gone meanwhile */
      }
    }
    return null;
  });
}

test('a program killed by SIGSEGV fails the next call and the close with its signal and log', async () => {
  const session = await Session.start();
  process.kill(await programOf(session), 'SIGSEGV');
  // Calls until one fails: the driver may answer one more from what it knows.
  const failing = waitFor('a failed call', async () => {
    await session.request('GET', `/session/${session.id}/window/handles`);
    return false;
  });
  await assert.rejects(failing, /^Error: the program crashed \(signal 11\)\n--- driver ---[^]*\n--- program ---\n/);
  await assert.rejects(session.close(), /^Error: the program crashed \(signal 11\)/);
});

test('a program ended by SIGKILL is no crash', async () => {
  const session = await Session.start();
  process.kill(await programOf(session), 'SIGKILL');
  await waitFor('the recorded end', () => existsSync(session.exitFile) && readFileSync(session.exitFile, 'utf8').includes(' signal 9\n'));
  assert.equal(session.crash(), null);
  await session.close();
});
