import React from 'react';
import { Card, Col, Row, Statistic, Progress, Timeline, List, Tag, Calendar, Carousel, Tooltip, Skeleton } from 'antd';
import { ArrowUpOutlined, ArrowDownOutlined } from '@ant-design/icons';
import dayjs from 'dayjs';

export default function Dashboard() {
  return (
    <Row gutter={16}>
      <Col span={6}><Card><Statistic title="Sales" value={1128} prefix={<ArrowUpOutlined />} /></Card></Col>
      <Col span={6}><Card><Statistic title="Returns" value={93} prefix={<ArrowDownOutlined />} /></Card></Col>
      <Col span={6}><Card><Progress type="circle" percent={75} /></Card></Col>
      <Col span={6}><Card><Skeleton active /></Card></Col>
      <Col span={12}>
        <Timeline items={[{ children: dayjs().format('YYYY-MM-DD') }, { children: 'Shipped' }]} />
      </Col>
      <Col span={12}>
        <List dataSource={['a', 'b']} renderItem={(x) => <List.Item><Tooltip title={x}><Tag>{x}</Tag></Tooltip></List.Item>} />
      </Col>
      <Col span={12}><Calendar fullscreen={false} /></Col>
      <Col span={12}><Carousel autoplay><div>1</div><div>2</div></Carousel></Col>
    </Row>
  );
}
