// A small admin app on antd, bundled by bench/esbuild-app.js: enough of the library to make the
// bundler resolve a few thousand imports across antd, its rc-* components, icons and dayjs.
import React from 'react';
import { createRoot } from 'react-dom/client';
import { ConfigProvider, App as AntApp, theme } from 'antd';
import Shell from './shell.jsx';

createRoot(document.getElementById('root')).render(
  <ConfigProvider theme={{ algorithm: theme.defaultAlgorithm }}>
    <AntApp>
      <Shell />
    </AntApp>
  </ConfigProvider>,
);
