import React from 'react';
import { Form, Input, InputNumber, Select, DatePicker, TimePicker, Switch, Slider, Radio, Checkbox, Upload, Cascader, TreeSelect, Transfer, ColorPicker, Rate, AutoComplete, Mentions, Button } from 'antd';
import { UploadOutlined } from '@ant-design/icons';

export default function Settings() {
  return (
    <Form layout="vertical">
      <Form.Item label="Name"><Input /></Form.Item>
      <Form.Item label="Age"><InputNumber /></Form.Item>
      <Form.Item label="Role"><Select options={[{ value: 'admin' }]} /></Form.Item>
      <Form.Item label="Since"><DatePicker /></Form.Item>
      <Form.Item label="At"><TimePicker /></Form.Item>
      <Form.Item label="Active"><Switch /></Form.Item>
      <Form.Item label="Level"><Slider /></Form.Item>
      <Form.Item label="Plan"><Radio.Group options={['a', 'b']} /></Form.Item>
      <Form.Item label="Terms"><Checkbox /></Form.Item>
      <Form.Item label="Avatar"><Upload><Button icon={<UploadOutlined />} /></Upload></Form.Item>
      <Form.Item label="Region"><Cascader options={[]} /></Form.Item>
      <Form.Item label="Team"><TreeSelect treeData={[]} /></Form.Item>
      <Form.Item label="Access"><Transfer dataSource={[]} /></Form.Item>
      <Form.Item label="Colour"><ColorPicker /></Form.Item>
      <Form.Item label="Rating"><Rate /></Form.Item>
      <Form.Item label="City"><AutoComplete options={[]} /></Form.Item>
      <Form.Item label="Note"><Mentions /></Form.Item>
    </Form>
  );
}
