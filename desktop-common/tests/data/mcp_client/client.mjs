// Drives the local MCP server with the reference TypeScript SDK client:
//   node client.mjs <node_modules> <url> <calls.json>
// connects, lists the tools, makes each call of calls.json ([{name, arguments}]) and pings, then
// prints one JSON object: {tools, calls: [{result} | {error: {code, message}}], ping}.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import fs from 'node:fs';

const [modules, url, callsFile] = process.argv.slice(2);
const sdk = (file) => import(pathToFileURL(path.join(modules, '@modelcontextprotocol/sdk/dist/esm', file)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

const client = new Client({ name: 'norvane-test', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));
const out = { server: client.getServerVersion(), instructions: client.getInstructions() };
out.tools = (await client.listTools()).tools;
out.calls = [];
for (const call of JSON.parse(fs.readFileSync(callsFile, 'utf8'))) {
  try {
    out.calls.push({ result: await client.callTool(call) });
  } catch (error) {
    out.calls.push({ error: { code: error.code, message: error.message } });
  }
}
out.ping = await client.ping();
await client.close();
process.stdout.write(JSON.stringify(out));
