// The test's end of the relay program: it starts the program, hands the page's messages to the
// plug-in, loads what the plug-in loads and runs what it runs in the page, in order.
import { spawn } from 'node:child_process';
import readline from 'node:readline';

export class Relay {
  constructor(page) {
    this.page = page;
    this.replies = new Map();
    this.nextId = 1;
    this.loads = [];
    this.evals = [];
    this.bounds = [];
    this.errors = [];
    this.pending = [];
    this.draining = false;
  }

  async start() {
    this.process = spawn(process.env.DRAVELUNE_RELAY, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.process.stderr.on('data', () => {});
    const lines = readline.createInterface({ input: this.process.stdout, crlfDelay: Infinity });
    let resolveReady;
    const ready = new Promise((resolve) => { resolveReady = resolve; });
    lines.on('line', (line) => {
      const message = JSON.parse(line);
      switch (message.type) {
        case 'ready':
          this.settings = message.settings;
          resolveReady();
          break;
        case 'load':
          this.loads.push(message.html);
          this.enqueue({ load: message.html });
          break;
        case 'eval':
          this.evals.push(message.script);
          this.enqueue({ script: message.script });
          break;
        case 'bounds':
          this.bounds.push(message);
          break;
        case 'reply':
          this.replies.get(message.id)?.(message);
          this.replies.delete(message.id);
          break;
        default:
          break;
      }
    });
    await this.page.exposeBinding('__dravelunePost', (_source, text) => this.send({ type: 'message', json: text }));
    await this.page.addInitScript(() => {
      window.IPlugSendMsg = (message) => window.__dravelunePost(JSON.stringify(message));
    });
    await this.page.goto('about:blank');
    await ready;
  }

  // Page loads and scripts run one after another, in the order the plug-in issued them; the
  // scripts waiting at one moment run in one round trip, each on its own, as a web view runs
  // them (one that throws does not stop the next).
  enqueue(item) {
    this.pending.push(item);
    if (!this.draining) this.drain();
  }

  async drain() {
    this.draining = true;
    while (this.pending.length) {
      try {
        if (this.pending[0].load !== undefined) {
          const { load } = this.pending.shift();
          await this.page.setContent(load, { waitUntil: 'domcontentloaded' });
          continue;
        }
        const batch = [];
        while (this.pending.length && this.pending[0].script !== undefined) batch.push(this.pending.shift().script);
        const failures = await this.page.evaluate((scripts) => {
          const failed = [];
          for (const script of scripts) {
            try {
              (0, eval)(script);
            } catch (err) {
              failed.push(`${script.slice(0, 60)}: ${err}`);
            }
          }
          return failed;
        }, batch);
        this.errors.push(...failures);
      } catch (err) {
        this.errors.push(String(err));
      }
    }
    this.draining = false;
  }

  send(command) {
    this.process.stdin.write(`${JSON.stringify(command)}\n`);
  }

  query(what, extra = {}) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.replies.set(id, resolve);
      this.send({ type: 'query', id, what, ...extra });
    });
  }

  async stop() {
    this.send({ type: 'quit' });
    await new Promise((resolve) => this.process.on('exit', resolve));
  }
}

// Polls until the check returns a truthy value (or throws after the timeout).
export async function eventually(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((r) => setTimeout(r, interval));
  }
}
