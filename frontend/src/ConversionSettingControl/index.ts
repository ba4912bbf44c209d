export {
  ConversionSettingControl,
  InlineSettingSelect,
  SettingNumberField,
  SettingTextField,
  type ConversionSettingControlProps,
} from './ConversionSettingControl';
export * from './controlLogic';
