// Entry point of velmora2. Start-up and shut-down grow here.
int main()
{
    return 0;
}
