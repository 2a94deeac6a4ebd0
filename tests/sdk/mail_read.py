#!/usr/bin/env python3
"""Reads the messages an SMTP server saved to a Maildir with Python's email
package and prints, for each, its envelope, decoded headers and body."""
import email
import email.header
import email.utils
import mailbox
import sys


def text(value):
    return str(email.header.make_header(email.header.decode_header(value)))


box = mailbox.Maildir(sys.argv[1], factory=None, create=False)
messages = [email.message_from_bytes(box.get_bytes(key)) for key in box.keys()]
print(f"count: {len(messages)}")
for msg in messages:
    name, addr = email.utils.parseaddr(msg["From"])
    print(f"from: {text(name)} <{addr}>")
    print(f"envelope: {msg['X-MailFrom']} -> {msg['X-RcptTo']}")
    print(f"subject: [{text(msg['Subject'])}]")
    print(f"type: {msg['Content-Type']}; {msg['Content-Transfer-Encoding']}")
    print(msg.get_payload(decode=True).decode("utf-8"), end="")
