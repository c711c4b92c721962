import React, { useState } from 'react';
import { Layout, Menu, Breadcrumb, Avatar, Badge, Dropdown, Space, Typography } from 'antd';
import { DashboardOutlined, TableOutlined, FormOutlined, BellOutlined, UserOutlined } from '@ant-design/icons';
import Dashboard from './dashboard.jsx';
import Orders from './orders.jsx';
import Settings from './settings.jsx';

const pages = { dashboard: Dashboard, orders: Orders, settings: Settings };

export default function Shell() {
  const [page, setPage] = useState('dashboard');
  const Page = pages[page];
  return (
    <Layout style={{ minHeight: '100vh' }}>
      <Layout.Sider collapsible>
        <Menu
          theme="dark"
          selectedKeys={[page]}
          onClick={({ key }) => setPage(key)}
          items={[
            { key: 'dashboard', icon: <DashboardOutlined />, label: 'Dashboard' },
            { key: 'orders', icon: <TableOutlined />, label: 'Orders' },
            { key: 'settings', icon: <FormOutlined />, label: 'Settings' },
          ]}
        />
      </Layout.Sider>
      <Layout>
        <Layout.Header>
          <Space>
            <Badge count={3}><BellOutlined /></Badge>
            <Dropdown menu={{ items: [{ key: 'out', label: 'Sign out' }] }}>
              <Avatar icon={<UserOutlined />} />
            </Dropdown>
          </Space>
        </Layout.Header>
        <Layout.Content style={{ padding: 24 }}>
          <Breadcrumb items={[{ title: 'Home' }, { title: page }]} />
          <Typography.Title level={3}>{page}</Typography.Title>
          <Page />
        </Layout.Content>
      </Layout>
    </Layout>
  );
}
