#!/usr/bin/env python3
"""The credential commands of the real quillet-time against GNOME Keyring.

A throw-away keyring (secrets only, created unlocked) runs in the shell's
private D-Bus session. The page stores, reads and deletes credentials through the bridge;
the test looks at the keyring itself over the same bus, so a value the shell only kept in
memory, or kept under another name, would be caught.

    keychain_integration.py <path to quillet-time>
"""
import json
import os
import subprocess
import sys

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import Failure, expect, private_home, run_with_program, start_shell, xvfb_display  # noqa: E402

SERVICE = "com.quillet.time"
SECRET = "pässwörd ✓ 密码"

# Reads, writes or clears one entry of the shell's schema over the session bus given in
# the environment. Runs under Debian's Python, which has the GObject bindings.
KEYRING_TOOL = r"""
import json, sys
import gi
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("com.quillet.time.Credential", Secret.SchemaFlags.NONE,
                           {"service": Secret.SchemaAttributeType.STRING, "account": Secret.SchemaAttributeType.STRING})
action, service, account = sys.argv[1:4]
attributes = {"service": service, "account": account}
if action == "lookup":
    print(json.dumps(Secret.password_lookup_sync(schema, attributes, None)))
elif action == "store":
    Secret.password_store_sync(schema, attributes, Secret.COLLECTION_DEFAULT, "test entry", sys.argv[4], None)
    print("null")
"""


def keyring(shell, action, account, value=None):
    arguments = ["/usr/bin/python3", "-c", KEYRING_TOOL, action, SERVICE, account] + ([value] if value else [])
    done = subprocess.run(arguments, env=shell.env, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise Failure(f"the keyring tool failed: {done.stderr}")
    return json.loads(done.stdout)


def check(program, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    shell = start_shell(program, display, home, keyring=True)
    stack.callback(shell.stop)
    shell.wait_until_ready()

    def invoke(command, **args):
        return shell.invoke(command, args)

    expect(invoke("keychain_set", key="access_token", value=SECRET) == "null",
           "keychain_set stores a non-ASCII value")
    expect(keyring(shell, "lookup", "access_token") == SECRET,
           f"the keyring holds it under service {SERVICE!r}, account 'access_token'")
    expect(invoke("keychain_get", key="access_token") == json.dumps(SECRET, ensure_ascii=False,
                                                                           separators=(",", ":")),
           "keychain_get reads the same text back")
    expect(invoke("keychain_get", key="Access_Token") == "null",
           "keys are case-sensitive: another spelling finds nothing")

    keyring(shell, "store", "refresh_token", "written outside")
    expect(invoke("keychain_get", key="refresh_token") == '"written outside"',
           "keychain_get reads what another program stored, nothing is cached")

    expect(invoke("keychain_delete", key="access_token") == "null", "keychain_delete removes the entry")
    expect(keyring(shell, "lookup", "access_token") is None, "the entry is gone from the keyring")
    expect(invoke("keychain_get", key="access_token") == "null", "keychain_get of it now gives null")
    expect(invoke("keychain_delete", key="never_stored") == "null",
           "keychain_delete of an absent key resolves with null")
    expect(keyring(shell, "lookup", "refresh_token") == "written outside", "other entries are untouched")
    expect(shell.running(), "the shell keeps running")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
