import React, { useState } from 'react';
import { Table, Input, Button, Modal, Drawer, Popconfirm, Pagination, Tabs, Steps, Descriptions, Image, Result, message } from 'antd';
import { SearchOutlined, DeleteOutlined } from '@ant-design/icons';

const columns = [
  { title: 'Order', dataIndex: 'id', sorter: true },
  { title: 'Customer', dataIndex: 'customer', filterDropdown: () => <Input prefix={<SearchOutlined />} /> },
  { title: '', render: () => <Popconfirm title="Delete?"><Button icon={<DeleteOutlined />} /></Popconfirm> },
];

export default function Orders() {
  const [open, setOpen] = useState(false);
  return (
    <Tabs
      items={[
        { key: 'list', label: 'List', children: (
          <>
            <Table rowKey="id" columns={columns} dataSource={[{ id: 1, customer: 'Ada' }]} pagination={false} />
            <Pagination total={50} />
            <Button onClick={() => { setOpen(true); message.info('opened'); }}>Details</Button>
            <Modal open={open} onCancel={() => setOpen(false)}><Descriptions items={[{ label: 'Id', children: 1 }]} /></Modal>
            <Drawer open={false}><Image src="x.png" /></Drawer>
          </>
        ) },
        { key: 'flow', label: 'Flow', children: <Steps items={[{ title: 'Paid' }, { title: 'Sent' }]} /> },
        { key: 'done', label: 'Done', children: <Result status="success" /> },
      ]}
    />
  );
}
