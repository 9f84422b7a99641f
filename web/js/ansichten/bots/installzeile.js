// The line a trader pastes into a root shell of a running server to let the
// application in. It is built only from a key line of a well-formed shape:
// the key file can be replaced by text received from elsewhere, and anything
// else inside the double quotes would run as a command.
export const SCHLUESSEL_FORM =
  /^(ssh-ed25519|ssh-rsa|ecdsa-sha2-nistp(256|384|521)) [A-Za-z0-9+/]+=*( [A-Za-z0-9@._+-]*)?$/;

export function installZeile(schluessel) {
  const text = String(schluessel ?? '');
  if (!SCHLUESSEL_FORM.test(text)) return null;
  return `mkdir -p ~/.ssh && echo "${text}" >> ~/.ssh/authorized_keys && chmod 600 ~/.ssh/authorized_keys`;
}
