// Pandoc's notebook writer carries each picture inside the notebook, and a picture it cannot
// find stops the whole run, where its other writers put the picture's description in its place.
// The filter below does that for a notebook: a picture named by a file that is not there (a
// page copied without its pictures' folder) becomes its description. Pictures named by a URL
// (data:, http:, cid:) are left to Pandoc.
export const NOTEBOOK_PICTURES_FILTER = `local function file_of(src)
  if src:match('^%a[%w+.-]+:') then return nil end
  local path = src:gsub('[?#].*$', ''):gsub('%%(%x%x)', function(hex) return string.char(tonumber(hex, 16)) end)
  return path
end
function Image(img)
  local path = file_of(img.src)
  if path == nil then return nil end
  local file = io.open(path, 'rb')
  if file then
    file:close()
    return nil
  end
  return img.caption
end
`;
