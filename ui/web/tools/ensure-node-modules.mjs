// Runs `npm ci` in ui/web when node_modules is missing or was installed from another
// lockfile, so that every build uses exactly the packages the lockfile records.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const lock = fs.readFileSync(path.join(webDir, 'package-lock.json'));
const hash = crypto.createHash('sha256').update(lock).digest('hex');
const marker = path.join(webDir, 'node_modules', '.dravelune-lock.sha256');

const installed = fs.existsSync(marker) ? fs.readFileSync(marker, 'utf8').trim() : '';
if (installed !== hash) {
  console.log('npm ci in ui/web');
  execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: webDir, stdio: 'inherit' });
  fs.writeFileSync(marker, `${hash}\n`);
}
