// One household-model server and one headless browser for a test file:
// started before its first test, closed after its last.
'use strict';

const { before, after } = require('node:test');
const { startServer, launchBrowser } = require('./helpers');

// Returns an object whose `server` and `browser` are set once the file's tests run.
function useServerAndBrowser() {
  const running = { server: undefined, browser: undefined };
  before(async () => {
    running.server = await startServer();
    running.browser = await launchBrowser();
  });
  after(async () => {
    if (running.browser) await running.browser.close();
    if (running.server) await running.server.stop();
  });
  return running;
}

module.exports = { useServerAndBrowser };
